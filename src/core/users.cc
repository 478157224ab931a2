// SPDX-License-Identifier: Apache-2.0
#include "core/users.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "core/numtext.h"
#include "core/utf8_text.h"

namespace zv {
namespace {

// Answers questions about users: whether the process runs in the host's initial user namespace,
// which uid is the lowest ordinary one, how names and uids map to each other, and which server id
// a caller may use. The host check walks from /proc to the process's own uid_map through open
// descriptors and gives the text to the line parser. The user-database lookups share one helper
// that retries with a larger buffer. effective_server_id joins the two sides, since only uid 0 on
// the host counts as administrator.
constexpr long PROC_SUPER_MAGIC = 0x9fa0;
constexpr std::size_t FIRST_BUFFER = 4096;
constexpr std::size_t LAST_BUFFER = 1024 * 1024;

// Returns the byte length of the Unicode white-space character at `pos`, or 0.
std::size_t white_space_at(std::string_view s, std::size_t pos) {
  // `pos` must be below s.size(), because the first byte is read without a check.
  const std::string_view rest = s.substr(pos);
  const auto c = static_cast<unsigned char>(rest[0]);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  for (std::string_view w : {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
                             "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"}) {
    if (rest.starts_with(w)) return w.size();
  }
  // U+2000 to U+200A.
  if (rest.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(rest[1]) == 0x80 &&
      static_cast<unsigned char>(rest[2]) >= 0x80 && static_cast<unsigned char>(rest[2]) <= 0x8A) {
    return 3;
  }
  return 0;
}

// Splits `s` at runs of Unicode white space, dropping empty fields.
std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0, start = std::string_view::npos;
  while (pos < s.size()) {
    if (const std::size_t w = white_space_at(s, pos); w > 0) {
      if (start != std::string_view::npos) fields.push_back(s.substr(start, pos - start));
      start = std::string_view::npos;
      pos += w;
    } else {
      if (start == std::string_view::npos) start = pos;
      // Stepping by single bytes is enough: every multi-byte white-space sequence begins with a
      // lead byte, so none can match from the middle of another character.
      ++pos;
    }
  }
  if (start != std::string_view::npos) fields.push_back(s.substr(start));
  return fields;
}

// Reads the whole file at `path`; nothing when it cannot be read or is not UTF-8.
std::optional<std::string> read_utf8_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string s = std::move(text).str();
  if (!is_valid_utf8(s)) return std::nullopt;
  return s;
}

// A file descriptor closed when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// A failed fstatfs counts as "not procfs", so the host check can only fail on an error, not pass.
bool on_procfs(int fd) {
  struct statfs fs {};
  return fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Lists the directory `dir_fd` (through a duplicate, from the start) and
// compares the inode it lists for `name` with that of the open file `fd`.
bool listed_inode_matches(int dir_fd, std::string_view name, int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate keeps
  // the caller's `dir_fd` open.
  const int dup_fd = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) return false;
  DIR* dir = fdopendir(dup_fd);
  if (dir == nullptr) {
    close(dup_fd);
    return false;
  }
  // A duplicate shares its read offset with the original, so an earlier listing could otherwise
  // leave the entry behind the current position.
  rewinddir(dir);
  bool matches = false;
  while (const dirent* entry = readdir(dir)) {
    if (name == entry->d_name) {
      // The listing gives the inode of the directory's own entry and fstat that of the file really
      // opened; they differ when something else is mounted over the name.
      matches = entry->d_ino == st.st_ino;
      break;
    }
  }
  closedir(dir);
  return matches;
}

// Reads the whole of the open file `fd`.
std::optional<std::string> read_all(int fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    // A signal that interrupts the read before any data arrives is not an error; the read is
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
  }
}

// Calls a reentrant user-database function with a buffer of 4096 bytes,
// doubling it on ERANGE up to 1 MiB; returns the last error number.
template <typename Call>
int with_growing_buffer(Call call) {
  std::vector<char> buf;
  // The sizes run 4096, 8192 and so on to 1048576; if that is still too small, ERANGE itself is
  // returned and callers treat it like any other failure. Each retry calls `call` anew, so it must
  // tolerate being run several times.
  for (std::size_t size = FIRST_BUFFER;; size *= 2) {
    buf.resize(size);
    const int rc = call(buf.data(), size);
    if (rc != ERANGE || size >= LAST_BUFFER) return rc;
  }
}

}  // namespace

bool uid_map_is_initial(std::string_view uid_map) {
  if (!is_valid_utf8(uid_map)) return false;
  std::optional<std::string_view> only;
  std::size_t start = 0;
  // With `<=` a text that ends in a newline yields one more, empty line, which the blank check
  // ignores; `start` then becomes size + 1 and ends the loop.
  while (start <= uid_map.size()) {
    std::size_t end = uid_map.find('\n', start);
    if (end == std::string_view::npos) end = uid_map.size();
    std::string_view line = uid_map.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!split_white_space(line).empty()) {
      // A second non-blank line means the map is made of several ranges, which the initial
      // namespace's map is not, whatever the lines say.
      if (only) return false;
      only = line;
    }
    start = end + 1;
  }
  if (!only) return false;
  const auto fields = split_white_space(*only);
  return fields.size() == 3 && fields[0] == "0" && fields[1] == "0" && fields[2] == "4294967295";
}

// Each step opens relative to the descriptor checked before it, and any failure along the way
// gives false. The order matters: a descriptor is confirmed to be on procfs and to be the listed
// entry before anything is read through it.
bool is_host_context() {
  const Fd proc(openat(AT_FDCWD, "/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (proc.fd < 0 || !on_procfs(proc.fd)) return false;

  char target[32];
  const ssize_t n = readlinkat(proc.fd, "self", target, sizeof target);
  // readlinkat neither terminates the text nor reports truncation, so a completely filled buffer
  // is rejected as possibly cut short.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof target) return false;
  const std::string pid(target, static_cast<std::size_t>(n));
  if (!is_valid_utf8(pid)) return false;

  const Fd self(openat(proc.fd, pid.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (self.fd < 0 || !on_procfs(self.fd)) return false;
  if (!listed_inode_matches(proc.fd, pid, self.fd)) return false;

  const Fd map(openat(self.fd, "uid_map", O_RDONLY | O_CLOEXEC));
  if (map.fd < 0 || !on_procfs(map.fd)) return false;
  if (!listed_inode_matches(self.fd, "uid_map", map.fd)) return false;

  const auto text = read_all(map.fd);
  return text && uid_map_is_initial(*text);
}

std::uint32_t uid_min_from(std::string_view login_defs) {
  std::size_t start = 0;
  while (start < login_defs.size()) {
    std::size_t end = login_defs.find('\n', start);
    if (end == std::string_view::npos) end = login_defs.size();
    const auto fields = split_white_space(login_defs.substr(start, end - start));
    start = end + 1;
    // The first field of a trimmed line is where the line begins.
    if (fields.empty() || !fields[0].starts_with("UID_MIN") || fields.size() < 2) continue;
    // A value that does not parse as a 32-bit unsigned number does not end the search; a later
    // line may still supply one.
    if (const auto uid = parse_integer<std::uint32_t>(fields[1])) return *uid;
  }
  return DEFAULT_UID_MIN;
}

std::uint32_t uid_min() {
  const auto text = read_utf8_file("/etc/login.defs");
  return text ? uid_min_from(*text) : DEFAULT_UID_MIN;
}

// Walks the user database through the C library's process-wide cursor, so no other code may
// iterate over it at the same time.
std::vector<std::pair<std::uint32_t, std::string>> list_users() {
  const std::uint32_t min = uid_min();
  std::vector<std::pair<std::uint32_t, std::string>> users;
  setpwent();
  for (;;) {
    passwd pw{};
    passwd* entry = nullptr;
    std::string name;
    const int rc = with_growing_buffer([&](char* buf, std::size_t size) {
      const int r = getpwent_r(&pw, buf, size, &entry);
      // Copy out while the buffer that holds the strings is still alive.
      if (r == 0 && entry != nullptr && entry->pw_name != nullptr) name = entry->pw_name;
      return r;
    });
    // The end of the database and a real error both stop the loop; the users gathered so far are
    // returned either way.
    if (rc != 0 || entry == nullptr) break;
    if (pw.pw_uid >= min && is_valid_utf8(name)) users.emplace_back(pw.pw_uid, std::move(name));
  }
  endpwent();
  return users;
}

// A failed lookup, an unknown uid and a name that is not UTF-8 all give nothing; the caller cannot
// tell them apart.
std::optional<std::string> username_by_uid(std::uint32_t uid) {
  passwd pw{};
  passwd* entry = nullptr;
  std::optional<std::string> name;
  const int rc = with_growing_buffer([&](char* buf, std::size_t size) {
    const int r = getpwuid_r(uid, &pw, buf, size, &entry);
    // Copy out while the buffer that holds the strings is still alive.
    if (r == 0 && entry != nullptr && entry->pw_name != nullptr) name = entry->pw_name;
    return r;
  });
  if (rc != 0 || !name || !is_valid_utf8(*name)) return std::nullopt;
  return name;
}

std::expected<std::uint32_t, Error> uid_by_name(const std::string& name) {
  if (name.find('\0') != std::string::npos) return std::unexpected(Error::user_not_found(name));
  passwd pw{};
  passwd* entry = nullptr;
  const int rc = with_growing_buffer([&](char* buf, std::size_t size) {
    return getpwnam_r(name.c_str(), &pw, buf, size, &entry);
  });
  if (rc != 0) return std::unexpected(Error::user_lookup_failed(name, rc));
  if (entry == nullptr) return std::unexpected(Error::user_not_found(name));
  return entry->pw_uid;
}

std::expected<std::string, Error> choose_server_id(const StatsConfig& config,
                                                   const std::optional<std::string>& requested,
                                                   bool administrator) {
  if (administrator) return requested.value_or(config.server_id);
  if (!requested || *requested == config.server_id) return config.server_id;
  return std::unexpected(Error::permission_denied());
}

std::expected<std::string, Error> effective_server_id(const StatsConfig& config,
                                                      const std::optional<std::string>& requested) {
  return choose_server_id(config, requested, getuid() == 0 && is_host_context());
}

}  // namespace zv
