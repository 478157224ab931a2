// SPDX-License-Identifier: Apache-2.0
#include "page/html_page.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "chart/chart_style.h"
#include "chart/summary_chart.h"
#include "chart/svg_report.h"
#include "chart/time_series_chart.h"
#include "page/html_text.h"
#include "page/plain_words.h"
#include "report/episodes_report.h"
#include "report/format.h"
#include "report/output.h"
#include "report/servers_report.h"
#include "timeutil/zoned.h"

namespace zv {
namespace {

namespace style = chart_style;

// Everything the page draws with: one column on a phone and on paper,
// tables that scroll inside their box on a narrow screen, the charts' palette.
std::string page_css() {
  // The upper-case words in the rules, such as FRAME and GRID, are swapped for palette colours
  // further down, so no other part of the rules may contain them. The three states differ in the
  // style of their left border as well as in its colour, which keeps them apart in a
  // black-and-white print.
  std::string css =
      "body{font:16px/1.45 system-ui,sans-serif;color:#1a1a1a;background:#fff;margin:0 auto;"
      "max-width:1120px;padding:0 12px 24px}"
      "h1{font-size:1.5em;margin:.8em 0 .3em}h2{font-size:1.2em;margin:1.4em 0 .4em}"
      "dl.facts{display:grid;grid-template-columns:max-content 1fr;gap:.1em 1em;margin:0}"
      "dl.facts dt{font-weight:600}dl.facts dd{margin:0;overflow-wrap:anywhere}"
      "ul.states{list-style:none;padding:0;margin:0;display:grid;"
      "grid-template-columns:repeat(auto-fill,minmax(330px,1fr));gap:8px}"
      "ul.states li{border:1px solid FRAME;border-left-width:8px;padding:6px 10px;"
      "break-inside:avoid}"
      "ul.states li.limited{border-color:FAULTS;border-left-style:solid}"
      "ul.states li.close{border-color:LIMIT;border-left-style:dashed}"
      "ul.states li.fine{border-color:FRAME;border-left-style:dotted}"
      ".state{font-weight:700}.icon{display:inline-block;width:1.3em;font-weight:700}"
      "p.about{margin:.2em 0 0;color:#333;font-size:.92em}p.line{margin:0}"
      ".scroll{overflow-x:auto;max-width:100%}"
      "table{border-collapse:collapse;font-variant-numeric:tabular-nums;margin:.3em 0}"
      "caption{text-align:left;font-weight:600;padding:.2em 0}"
      "th,td{border:1px solid GRID;padding:3px 8px;text-align:right;white-space:nowrap}"
      "th{background:BAND}th[scope=row],td.text{text-align:left}"
      "tbody tr:nth-child(even) td{background:BAND}"
      "figure{margin:.5em 0}figcaption{font-size:.92em;color:#333}"
      ".chart svg{display:block;width:100%;height:auto;min-width:640px}"
      "p.note{font-size:.92em;color:#333}"
      "@media (max-width:700px){body{font-size:15px}th,td{padding:2px 5px}}"
      "@media print{body{max-width:none;padding:0;font-size:11pt}"
      "ul.states{display:block}ul.states li{margin:0 0 4px}"
      ".scroll{overflow:visible}.chart svg{min-width:0}"
      "figure,table,tr{break-inside:avoid}h2{break-after:avoid}}";
  const std::pair<std::string_view, std::string_view> colours[] = {
      {"FAULTS", style::FAULTS}, {"LIMIT", style::LIMIT}, {"FRAME", style::FRAME},
      {"GRID", style::GRID},     {"BAND", style::BAND},
  };
  for (const auto& [name, colour] : colours) {
    for (std::size_t at = css.find(name); at != std::string::npos; at = css.find(name, at)) {
      css.replace(at, name.size(), colour);
      // The search goes on behind the inserted colour, so the new text is not searched again for
      // the same name. A colour must still not contain a name that comes later in the list.
      at += colour.size();
    }
  }
  return css;
}

// Gives "ZELK 1001 (alice)", or "ZELK 1001" when no name is known. Other functions take this text
// apart by position: append_episodes drops the first five characters and append_summary_chart
// looks for " (", so a change of the form has to be made there as well. The name is raw text and
// is escaped only where it is written out.
std::string subject_of(std::int64_t id, const PageFacts& facts) {
  std::string subject = "ZELK " + std::to_string(id);
  if (facts.names != nullptr) {
    const auto it = facts.names->find(static_cast<std::uint32_t>(id));
    if (it != facts.names->end()) subject += " (" + it->second + ")";
  }
  return subject;
}

// The zone's name where the system gives one, and its offset at `at`.
std::string zone_text(const PageFacts& facts) {
  // The offset is the one in force at the end of the range; a range that crosses a clock change
  // still shows just this one.
  const auto lookup = facts.zone.lookup(std::chrono::system_clock::from_time_t(facts.to));
  const int minutes = lookup.offset / 60;
  // The sign is set aside first so that both parts come out positive. An offset of -12600 seconds
  // is -210 minutes, which gives 3 hours and 30 minutes and the text "UTC-03:30". The sign is
  // taken from the minutes, because for -30 minutes the hours would be 0 and have lost it.
  const int hours = (minutes < 0 ? -minutes : minutes) / 60;
  const int rest = (minutes < 0 ? -minutes : minutes) % 60;
  char offset[16];
  std::snprintf(offset, sizeof offset, "UTC%c%02d:%02d", minutes < 0 ? '-' : '+', hours, rest);
  // A zone read from the system's file is named after the file; its
  // abbreviation says more.
  std::string name = facts.zone.name();
  if (name.empty() || name.starts_with('/') || name == "localtime") name = lookup.abbr;
  return name + " (" + offset + ")";
}

// Leaves the main element open for the sections, so each page that starts here has to end with
// close_page. The policy in the head forbids scripts and outside files and lets the style element
// through by 'unsafe-inline'; a script or linked file added to the page would be blocked until the
// policy names it.
void open_page(std::string& out, const std::string& title, const PageFacts& facts) {
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; img-src data:; form-action 'none'; base-uri 'none'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"generator\" content=\"zelkview\">\n<title>";
  append_html(out, title);
  out += "</title>\n<style>";
  // Goes in unescaped, because a browser does not decode character references inside a style
  // element.
  out += page_css();
  out += "</style>\n</head>\n<body>\n<header>\n<h1>";
  append_html(out, title);
  out += "</h1>\n<dl class=\"facts\">\n<dt>Time range</dt><dd>";
  append_html(out, format_local_minute_in(facts.from, facts.zone) + " to " +
                       format_local_minute_in(facts.to, facts.zone));
  out += "</dd>\n<dt>Server</dt><dd>";
  append_html(out, facts.server_id);
  out += "</dd>\n<dt>Time zone</dt><dd>";
  append_html(out, zone_text(facts));
  out += "</dd>\n<dt>Made</dt><dd>";
  append_html(out, format_local_minute_in(facts.made, facts.zone));
  out += "</dd>\n</dl>\n</header>\n<main>\n";
}

void close_page(std::string& out) { out += "</main>\n</body>\n</html>\n"; }

// The chart's SVG document as an element of the page, described by the
// element `described_by`.
void append_inline_svg(std::string& out, std::string_view svg, std::string_view described_by) {
  // An XML declaration has no place inside an HTML body, so the first line is cut off. Without any
  // line feed, find gives npos, the sum wraps to 0 and nothing is removed; the check below then
  // ends the function with nothing added.
  if (svg.starts_with("<?xml")) svg.remove_prefix(svg.find('\n') + 1);
  constexpr std::string_view OPEN = "<svg ";
  if (!svg.starts_with(OPEN)) return;
  // The opening of the tag is written anew to make room for the two attributes, and the chart's
  // own attributes follow from substr. An element with the id `described_by` must exist on the
  // page, or the chart is left without a description.
  out += "<svg role=\"img\" aria-describedby=\"";
  out += described_by;
  out += "\" ";
  out += svg.substr(OPEN.size());
}

// The table cell of one figure of a family, as the usage table writes it.
std::string cell(const UsageRow& row, const ResourceFamily& family, Figure figure,
                 const PageFacts& facts) {
  // Stands in for the names when the page has none. Being static and of the same type as the real
  // map, it lets the choice below bind a reference without copying a map.
  static const UserNameMap none;
  return format_table_cell(row, figure_column({&family, figure}),
                           facts.names ? *facts.names : none);
}

// A row holding only `value` in the family's maximum and `limit` in its
// limit, so that they are formatted like the m and l columns.
UsageRow peak_row(const PageEpisode& e) {
  UsageRow row;
  row.*e.family->maximum = e.peak;
  row.*e.family->limit = e.limit;
  return row;
}

// Formats a fault count of any resource by placing it in the CPU column of an empty row. This
// relies on the first family of the catalogue being the one that reads CPUf.
std::string faults_text(double faults) {
  UsageRow row;
  row.CPUf = faults;
  return format_table_cell(row, figure_column({&resource_families()[0], Figure::Faults}), {});
}

void append_state_line(std::string& out, const UsageRow& summary, const ResourceFamily& family,
                       const SampleFigures& samples, const PageFacts& facts) {
  const FamilyState state = family_state(summary, family, samples, facts.percentage);
  const PlainWords& words = plain_words(family);
  const std::string mark = std::to_string(facts.percentage) + " %";
  // `line` collects finished markup and is appended as it is at the end, while the title and the
  // sentence from the word list are escaped there.
  std::string line;
  std::string_view icon;
  switch (state) {
    case FamilyState::Limited:
      out += "<li class=\"limited\">";
      icon = "\xE2\x9C\x96";
      line = "<span class=\"state\">Limited</span>: the limit held the account back " +
             faults_text(summary.*family.faults) +
             (summary.*family.faults == 1 ? " time" : " times") + " (faults).";
      break;
    case FamilyState::CloseToLimit:
      out += "<li class=\"close\">";
      icon = "!";
      line = "<span class=\"state\">Close to its limit</span>: ";
      // The share of time near the limit is known only when the samples supplied it; otherwise the
      // sentence says just that the mark was reached. The share is placed in tCPU of an empty row
      // to be formatted like a limit share, which again needs CPU as the first family.
      if (samples.share_at_limit) {
        UsageRow share;
        share.tCPU = *samples.share_at_limit;
        line += "at or above " + mark + " of the limit " +
                html_text(cell(share, resource_families()[0], Figure::LimitShare, facts)) +
                " of the time, no faults.";
      } else {
        line += "it reached " + mark + " of the limit or more, with no faults.";
      }
      break;
    case FamilyState::NotLimited:
      out += "<li class=\"fine\">";
      icon = "\xE2\x9C\x93";
      line = "<span class=\"state\">Not limited</span>: ";
      // Without a limit there is nothing to be below, so the sentence about the mark is used only
      // for a limit above 0.
      line += summary.*family.limit > 0 ? "no faults, always below " + mark + " of the limit."
                                        : "no faults; no limit is set.";
      break;
  }
  // The icon is hidden from screen readers, since the state is also given in words.
  out += "<p class=\"line\"><span class=\"icon\" aria-hidden=\"true\">";
  out += icon;
  out += "</span><strong>";
  append_html(out, words.title);
  out += "</strong> \xE2\x80\x94 ";
  out += line;
  out += "</p><p class=\"about\">";
  append_html(out, words.sentence);
  out += "</p></li>\n";
}

void append_states(std::string& out, const ContainerPage& page, const PageFacts& facts) {
  out +=
      "<section aria-labelledby=\"states\">\n<h2 id=\"states\">Was the account limited?</h2>\n"
      "<ul class=\"states\">\n";
  const std::span<const ResourceFamily> families = resource_families();
  // `page.samples` is matched to the catalogue by position, so it needs an entry for each family,
  // in the same order. `page.summary` is dereferenced unchecked; container_page_html has already
  // returned when it is missing.
  for (std::size_t i = 0; i < families.size(); ++i) {
    append_state_line(out, *page.summary, families[i], page.samples[i], facts);
  }
  out += "</ul>\n</section>\n";
}

// The note under the episodes on the hours whose samples were gone: the
// episodes report's own words.
void append_thinned_hours(std::string& out, const std::vector<std::int64_t>& hours) {
  if (hours.empty()) return;
  out += "<p class=\"note\">";
  append_html(out, thinned_hours_note(hours));
  out += "</p>\n";
}

// Serves both pages: `with_id` adds the column that tells the accounts apart on the fleet page.
// `note` is appended as markup without escaping, whereas the texts in the cells are escaped.
void append_episodes(std::string& out, const std::vector<PageEpisode>& episodes, bool with_id,
                     std::string_view note, const std::vector<std::int64_t>& thinned_hours,
                     const PageFacts& facts) {
  out +=
      "<section aria-labelledby=\"episodes\">\n<h2 id=\"episodes\">When the limits were "
      "hit</h2>\n";
  if (episodes.empty()) {
    out += "<p>No faults in this time range.</p>\n";
    // The note matters here too: where samples are gone, the absence of faults says nothing about
    // those hours.
    append_thinned_hours(out, thinned_hours);
    out += "</section>\n";
    return;
  }
  // The tabindex lets the keyboard reach the box and scroll it, and the region takes its name from
  // the section's heading.
  out += "<div class=\"scroll\" role=\"region\" aria-labelledby=\"episodes\" tabindex=\"0\">\n";
  out += "<table>\n<caption>Fault episodes, newest first</caption>\n<thead><tr>";
  if (with_id) out += "<th scope=\"col\">ZELK</th>";
  out +=
      "<th scope=\"col\">Resource</th><th scope=\"col\">Start</th><th scope=\"col\">End</th>"
      "<th scope=\"col\">Duration</th><th scope=\"col\">Faults</th><th scope=\"col\">Peak</th>"
      "<th scope=\"col\">Limit</th></tr></thead>\n<tbody>\n";
  for (const PageEpisode& e : episodes) {
    out += "<tr>";
    // Has to follow the same flag as the heading cell above, or the columns shift against their
    // headings.
    if (with_id) {
      out += "<td class=\"text\">";
      // Drops "ZELK ", which the column heading already says: "ZELK 1001 (alice)" becomes "1001
      // (alice)".
      append_html(out, subject_of(e.id, facts).substr(5));
      out += "</td>";
    }
    out += "<th scope=\"row\">";
    append_html(out, e.family->name);
    out += "</th><td>";
    append_html(out, format_local_short_seconds_in(e.start, facts.zone));
    out += "</td><td>";
    append_html(out, format_local_short_seconds_in(e.end, facts.zone));
    out += "</td><td>";
    append_html(out, format_duration(e.end - e.start));
    out += "</td><td>";
    append_html(out, faults_text(e.faults));
    const UsageRow row = peak_row(e);
    out += "</td><td>";
    append_html(out, cell(row, *e.family, Figure::Maximum, facts));
    out += "</td><td>";
    append_html(out, cell(row, *e.family, Figure::Limit, facts));
    out += "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n</div>\n";
  if (!note.empty()) {
    out += "<p class=\"note\">";
    out += note;
    out += "</p>\n";
  }
  append_thinned_hours(out, thinned_hours);
  out += "</section>\n";
}

std::string bucket_words(std::int64_t seconds) { return format_duration(seconds); }

void append_series_chart(std::string& out, const ContainerPage& page, const PageFacts& facts) {
  std::vector<const ResourceFamily*> families;
  // The pointers lead into the catalogue itself, so the list is in catalogue order and owns
  // nothing.
  for (const ResourceFamily& f : resource_families()) families.push_back(&f);
  const ChartHeading heading{subject_of(page.id, facts), facts.server_id, facts.from, facts.to};
  out +=
      "<section aria-labelledby=\"chart\">\n<h2 id=\"chart\">Usage over time</h2>\n"
      "<figure>\n<div class=\"chart scroll\" role=\"region\" aria-labelledby=\"chart\" "
      "tabindex=\"0\">\n";
  // "chart-text" is the id of the caption written just below. Ids must be unique in a document, so
  // a second chart on the same page would need ids of its own for the heading and the caption.
  append_inline_svg(out, time_series_svg(page.series, families, heading, facts.zone), "chart-text");
  out += "</div>\n<figcaption id=\"chart-text\">One panel per resource, one point per ";
  append_html(out, bucket_words(page.bucket));
  out +=
      " of time: the solid dark line is the average, the lighter line the highest value, the "
      "dashed line the limit, and the bars along the foot of a panel count the faults. Gaps "
      "are times without samples. The figures for the whole range are in the table "
      "below.</figcaption>\n</figure>\n</section>\n";
}

void append_figures(std::string& out, const ContainerPage& page, const PageFacts& facts) {
  // One family with a percentile is enough to show the column. The caption, the heading and the
  // rows all go by this one flag, which keeps the number of cells per row equal.
  const bool with_percentile = [&] {
    for (const SampleFigures& s : page.samples) {
      if (s.percentile) return true;
    }
    return false;
  }();
  out +=
      "<section aria-labelledby=\"figures\">\n<h2 id=\"figures\">The whole range in "
      "figures</h2>\n<div class=\"scroll\" role=\"region\" aria-labelledby=\"figures\" "
      "tabindex=\"0\">\n<table>\n<caption>Average, ";
  if (with_percentile) out += "percentile (p" + std::to_string(page.percentile_rank) + "), ";
  out +=
      "highest value, limit and faults of each resource</caption>\n<thead><tr><th "
      "scope=\"col\">Resource</th><th scope=\"col\">Average</th>";
  if (with_percentile) {
    out += "<th scope=\"col\">p" + std::to_string(page.percentile_rank) + "</th>";
  }
  out +=
      "<th scope=\"col\">Highest</th><th scope=\"col\">Limit</th><th "
      "scope=\"col\">Faults</th></tr></thead>\n<tbody>\n";
  const std::span<const ResourceFamily> families = resource_families();
  for (std::size_t i = 0; i < families.size(); ++i) {
    const ResourceFamily& f = families[i];
    out += "<tr><th scope=\"row\">";
    append_html(out, f.name);
    out += "</th><td>";
    append_html(out, cell(*page.summary, f, Figure::Average, facts));
    if (with_percentile) {
      // The percentile is placed in the maximum of an empty row, so it is formatted in the
      // family's unit just like the highest value. The 0 from value_or is not shown, because the
      // cell below prints "-" when there is no percentile.
      UsageRow row;
      row.*f.maximum = page.samples[i].percentile.value_or(0);
      out += "</td><td>";
      append_html(out, page.samples[i].percentile ? cell(row, f, Figure::Maximum, facts) : "-");
    }
    out += "</td><td>";
    append_html(out, cell(*page.summary, f, Figure::Maximum, facts));
    out += "</td><td>";
    append_html(out, cell(*page.summary, f, Figure::Limit, facts));
    out += "</td><td>";
    append_html(out, cell(*page.summary, f, Figure::Faults, facts));
    out += "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n</div>\n</section>\n";
}

void append_no_data(std::string& out) {
  out += "<p>";
  append_html(out, NO_DATA_MESSAGE);
  out += "</p>\n";
}

void append_summary_table(std::string& out, const FleetPage& page, const PageFacts& facts) {
  static const UserNameMap none;
  const UserNameMap& names = facts.names ? *facts.names : none;
  out +=
      "<section aria-labelledby=\"summary\">\n<h2 id=\"summary\">Usage per account</h2>\n"
      "<div class=\"scroll\" role=\"region\" aria-labelledby=\"summary\" tabindex=\"0\">\n"
      "<table>\n<caption>One row per ZELK: a average, u share of the limit, m highest, "
      "l limit, F faults</caption>\n<thead><tr>";
  // The headings and the cells of each row run over the same column list, which keeps them aligned
  // whatever columns were chosen.
  for (ReportColumn c : page.columns) {
    out += "<th scope=\"col\">";
    append_html(out, column_header(c));
    out += "</th>";
  }
  out += "</tr></thead>\n<tbody>\n";
  for (const UsageRow& row : page.rows) {
    out += "<tr>";
    bool first = true;
    for (ReportColumn c : page.columns) {
      // Identity columns are set to the left as text and the others to the right as figures. The
      // first column becomes the row's heading cell whatever its role.
      const bool text = column_facts(c).role == ColumnRole::Identity;
      out += first ? "<th scope=\"row\">" : (text ? "<td class=\"text\">" : "<td>");
      append_html(out, format_table_cell(row, c, names));
      out += first ? "</th>" : "</td>";
      first = false;
    }
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n</div>\n</section>\n";
}

void append_summary_chart(std::string& out, const FleetPage& page, const PageFacts& facts) {
  std::vector<std::string> labels;
  labels.reserve(page.rows.size());
  for (const UsageRow& row : page.rows) {
    std::string subject = subject_of(row.id, facts);
    const std::size_t paren = subject.find(" (");
    // Takes the name back out of the subject, or uses the bare id when there is none. In "ZELK
    // 1002 (bob)" of 15 characters, `paren` is 9, so the label starts at 11 and is 15 - 9 - 3 = 3
    // characters long: "bob". The first " (" is the one subject_of wrote, so a name that itself
    // contains " (" stays whole.
    labels.push_back(paren == std::string::npos
                         ? std::to_string(row.id)
                         : subject.substr(paren + 2, subject.size() - paren - 3));
  }
  const ChartHeading heading{"All ZELKs", facts.server_id, facts.from, facts.to};
  out +=
      "<section aria-labelledby=\"chart\">\n<h2 id=\"chart\">Usage against the limits</h2>\n"
      "<figure>\n<div class=\"chart scroll\" role=\"region\" aria-labelledby=\"chart\" "
      "tabindex=\"0\">\n";
  // The labels are matched to the rows by position, and the resources drawn are derived from the
  // table's columns.
  append_inline_svg(
      out, summary_svg(page.rows, labels, families_shown(page.columns), heading, facts.zone),
      "chart-text");
  out +=
      "</div>\n<figcaption id=\"chart-text\">One row per ZELK of the table above, one column "
      "per resource: the bar is the average as a share of the limit, the tick the highest "
      "value's share, and the dashed line marks 100 % of the limit.</figcaption>\n"
      "</figure>\n</section>\n";
}

}  // namespace

std::string container_page_html(const ContainerPage& page, const PageFacts& facts) {
  std::string out;
  // Room for 256 KiB up front saves repeated regrowth while the page is appended piece by piece; a
  // longer page still grows as needed.
  out.reserve(256 * 1024);
  open_page(out, "Resource usage of " + subject_of(page.id, facts), facts);
  // Has to come before the sections, since those on states and figures read the summary without
  // asking. The page still gets its header and its closing tags around the message.
  if (!page.summary) {
    append_no_data(out);
    close_page(out);
    return out;
  }
  append_states(out, page, facts);
  append_episodes(out, page.episodes, false,
                  "Each line is a run of consecutive samples with faults of one resource.",
                  page.thinned_hours, facts);
  // The chart's caption points to the table below it, so the figures have to follow the chart.
  append_series_chart(out, page, facts);
  append_figures(out, page, facts);
  close_page(out);
  return out;
}

std::string fleet_page_html(const FleetPage& page, const PageFacts& facts) {
  std::string out;
  out.reserve(256 * 1024);
  open_page(out, "Resource usage of all ZELKs", facts);
  if (page.rows.empty()) {
    append_no_data(out);
    close_page(out);
    return out;
  }
  // The order is the reverse of the container page: here the chart's caption speaks of the table
  // above.
  append_summary_table(out, page, facts);
  append_summary_chart(out, page, facts);
  // When the episodes are not known the section is left out, because an empty list would print
  // that there were no faults. The empty note drops its paragraph.
  if (page.episodes_known) append_episodes(out, page.episodes, true, "", page.thinned_hours, facts);
  close_page(out);
  return out;
}

}  // namespace zv
