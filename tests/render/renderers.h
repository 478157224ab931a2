// SPDX-License-Identifier: Apache-2.0
// Test support: real programs that read SVG (xmllint, rsvg-convert, a
// headless Chromium) and libpng to read back the pictures they draw.
#pragma once

#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zv::render {

// A decoded PNG in 8-bit grey.
struct Picture {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<unsigned char> grey;

  // The share of pixels darker than near-white.
  double inked() const {
    std::size_t n = 0;
    for (unsigned char g : grey) n += g < 240;
    return grey.empty() ? 0 : static_cast<double>(n) / static_cast<double>(grey.size());
  }
};

// Reads a PNG file; nothing when it is missing or not a PNG.
inline std::optional<Picture> read_png(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_GRAY;
  Picture p{image.width, image.height, std::vector<unsigned char>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, p.grey.data(), 0, nullptr)) return std::nullopt;
  return p;
}

// The width and height attributes of an SVG document's root element.
inline std::pair<unsigned, unsigned> declared_size(const std::string& svg) {
  const auto number_after = [&](const std::string& key) {
    const std::size_t at = svg.find(key);
    if (at == std::string::npos) return 0u;
    return static_cast<unsigned>(std::stoul(svg.substr(at + key.size())));
  };
  return {number_after(" width=\""), number_after(" height=\"")};
}

// Runs a command line whose only variable parts are quoted temporary paths;
// returns its exit status as std::system does.
inline int run_quiet(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

inline std::string shell_quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// True when xmllint finds `svg_file` well-formed.
inline bool xmllint_ok(const std::filesystem::path& svg_file) {
  return run_quiet("xmllint --noout " + shell_quoted(svg_file)) == 0;
}

// Draws `svg_file` with rsvg-convert at its own size into `png_file`.
inline bool rsvg_convert(const std::filesystem::path& svg_file,
                         const std::filesystem::path& png_file) {
  return run_quiet("rsvg-convert -o " + shell_quoted(png_file) + " " + shell_quoted(svg_file)) == 0;
}

// Loads `svg_file` in a headless Chromium with a fresh profile under
// `scratch` and saves a `width` x `height` screenshot as `png_file`.
inline bool chromium_screenshot(const std::filesystem::path& svg_file,
                                const std::filesystem::path& png_file, unsigned width,
                                unsigned height, const std::filesystem::path& scratch) {
  const std::filesystem::path profile = scratch / "chromium-profile";
  std::filesystem::create_directories(profile);
  return run_quiet(
             "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic "
             "--no-first-run --disable-background-networking --disable-component-update "
             "--disable-sync --user-data-dir=" +
             shell_quoted(profile) + " --window-size=" + std::to_string(width) + "," +
             std::to_string(height) + " --screenshot=" + shell_quoted(png_file) + " " +
             shell_quoted(std::filesystem::path("file://" + svg_file.string()))) == 0;
}

}  // namespace zv::render
