// SPDX-License-Identifier: Apache-2.0
// The charts through real renderers: xmllint for well-formedness,
// rsvg-convert and a headless Chromium to PNG, read back with libpng.  Also
// the golden pictures under src/chart/testdata (set ZV_UPDATE_GOLDEN=1 to
// rewrite them after a reviewed change to the drawing).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "chart/chart_style.h"
#include "chart/summary_chart.h"
#include "chart/time_series_chart.h"
#include "render/renderers.h"
#include "support/temp_dir.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;

// Builds usage rows, turns them into series and summary charts, and checks the SVG both as text
// and as a rendered picture. The row builders feed small wrappers that add a fixed heading and
// UTC, so the expected titles and times can be written out literally. The parameterised fixture
// saves a chart in its own scratch directory and hands that file to the outside programs, while
// the golden test compares the text with stored files. The other chart tests search the text for
// labels and path data, so they depend on attribute order and on the layout's pixel numbers.
constexpr std::int64_t T0 = 1710000000;  // 2024-03-09 16:00 UTC

// A day of five-minute buckets with a two-hour gap, a CPU limit that is
// raised once, and faults where the average reaches the limit.
std::vector<UsageRow> day_series() {
  std::vector<UsageRow> rows;
  // 288 buckets of 300 s make 86400 s, the same day that heading() declares, so the rows span the
  // chart's whole range.
  for (int i = 0; i < 288; ++i) {
    // A gap is the absence of rows, not rows of zeros: the 24 skipped buckets leave 7200 s with
    // nothing in them.
    if (i >= 100 && i < 124) continue;
    UsageRow r;
    r.from = T0 + i * 300;
    r.to = r.from + 300;
    r.id = 1101;
    r.lCPU = i < 200 ? 100 : 200;
    // The average climbs from 50 to 100 and starts again after 48 buckets (four hours). With the
    // threshold of 99 below, faults fall only in a ramp's last bucket: step 46 gives 98.9, step 47
    // gives 100.
    r.aCPU = 50 + 50.0 * ((i % 48) / 47.0);
    r.mCPU = r.aCPU + 20;
    r.CPUf = r.aCPU >= 99 ? 5 : 0;
    r.aPMem = 1000 + i * 10;
    r.mPMem = r.aPMem + 100;
    r.lPMem = 262144;  // 1 GiB
    r.aIO = 2048.0 * i;
    r.mIO = r.aIO * 2;
    rows.push_back(r);
  }
  return rows;
}

// Three containers: busy, over its limit, and one without a CPU limit.
std::vector<UsageRow> summary_rows() {
  std::vector<UsageRow> rows(3);
  // The CPU shares are picked around the summary's scale, which ends at 150%. The first row stays
  // inside it (80% and 100%), the second has its average exactly at the end and its maximum of
  // 400% beyond it, which adds the arrow head, and the third has a limit of 0, which prints "no
  // limit" in place of a bar.
  rows[0] = {.id = 1101, .aCPU = 80, .mCPU = 100, .lCPU = 100, .aEP = 5, .mEP = 10, .lEP = 20};
  rows[1] = {.id = 1102, .aCPU = 150, .mCPU = 400, .lCPU = 100, .aEP = 1, .mEP = 2, .lEP = 20};
  rows[2] = {.id = 1103, .aCPU = 30, .mCPU = 60, .lCPU = 0, .aEP = 0, .mEP = 0, .lEP = 20};
  return rows;
}

// Picks families by name. The outer loop runs over the catalogue, so the result is in catalogue
// order whatever the order of `names`, and a name that matches nothing is dropped silently. The
// pointers refer to the catalogue's own entries, which must outlive the result.
std::vector<const ResourceFamily*> families(std::initializer_list<std::string_view> names) {
  std::vector<const ResourceFamily*> out;
  for (const ResourceFamily& f : resource_families()) {
    for (std::string_view n : names) {
      if (f.name == n) out.push_back(&f);
    }
  }
  return out;
}

std::vector<const ResourceFamily*> all_families() {
  std::vector<const ResourceFamily*> out;
  for (const ResourceFamily& f : resource_families()) out.push_back(&f);
  return out;
}

// The server id carries angle brackets so that each chart drawn with this heading also exercises
// the escaping of its title.
ChartHeading heading(std::string subject) { return {std::move(subject), "srv<1>", T0, T0 + 86400}; }

std::string series_svg(const std::vector<UsageRow>& rows,
                       const std::vector<const ResourceFamily*>& fams) {
  return time_series_svg(rows, fams, heading("ZELK 1101 (al & ice)"), cctz::utc_time_zone());
}

// summary_svg() reads one label per row by index, so the labels are built from the same rows and
// in the same order.
std::string summary(const std::vector<UsageRow>& rows) {
  std::vector<std::string> labels;
  for (const UsageRow& r : rows) labels.push_back(std::to_string(r.id));
  return summary_svg(rows, labels, all_families(), heading("All ZELKs"), cctz::utc_time_zone());
}

// The parameter names the chart to draw. GoogleTest constructs a new fixture for each test, so
// files written to the scratch directory are not shared between tests or parameters.
class Rendered : public ::testing::TestWithParam<std::string> {
 protected:
  // The last return takes any name not matched above, so a new parameter needs its own branch or
  // it would draw the empty summary again.
  std::string svg() const {
    if (GetParam() == "series") return series_svg(day_series(), all_families());
    if (GetParam() == "summary") return summary(summary_rows());
    if (GetParam() == "empty-series") return series_svg({}, families({"CPU"}));
    return summary({});
  }
  testing_support::TempDir scratch_{"zv-chart"};
};

TEST_P(Rendered, IsWellFormedAndSelfContained) {
  const std::string text = svg();
  const fs::path file = scratch_.write("chart.svg", text);
  EXPECT_TRUE(render::xmllint_ok(file)) << text.substr(0, 400);
  // These are plain substring searches over the whole document, so a banned word in a title or
  // tooltip would fail the test just as an element would.
  for (const char* banned : {"<script", "href", "url(", "@import", "<image", "<foreignObject",
                             "<style", "http://www.w3.org/1999/xlink"}) {
    EXPECT_EQ(text.find(banned), std::string::npos) << banned;
  }
  // The only URL is the SVG namespace name, which nothing fetches.
  EXPECT_EQ(text.find("http"), text.find("http://www.w3.org/2000/svg"));
  EXPECT_NE(text.find("viewBox=\"0 0 "), std::string::npos);
  EXPECT_NE(text.find("font-family=\"sans-serif\""), std::string::npos);
  // The second search starts one character after the first match, so this holds only if the
  // attribute occurs once; other text then inherits that font instead of naming its own.
  EXPECT_EQ(text.find("font-family=\"", text.find("font-family=\"") + 1), std::string::npos);
}

TEST_P(Rendered, RsvgConvertDrawsThePictureAtItsSize) {
  const std::string text = svg();
  const fs::path file = scratch_.write("chart.svg", text);
  const fs::path png = scratch_.path("chart.png");
  ASSERT_TRUE(render::rsvg_convert(file, png));
  const auto picture = render::read_png(png);
  ASSERT_TRUE(picture);
  // The expected size is read from the SVG text itself, so the test follows a changed layout
  // without edits and checks that one SVG unit becomes one pixel.
  const auto [width, height] = render::declared_size(text);
  EXPECT_EQ(picture->width, width);
  EXPECT_EQ(picture->height, height);
  EXPECT_GT(picture->inked(), 0.01);  // text, frames and lines, not a blank page
  EXPECT_LT(picture->inked(), 0.6);   // and not a black one
}

TEST_P(Rendered, ChromiumLoadsAndDrawsIt) {
  const std::string text = svg();
  const fs::path file = scratch_.write("chart.svg", text);
  const fs::path png = scratch_.path("shot.png");
  const auto [width, height] = render::declared_size(text);
  // The declared size is passed in as the size of the shot, which is why it is read before
  // rendering here. ASSERT stops the test, since there would be no picture to read after a failed
  // run.
  ASSERT_TRUE(render::chromium_screenshot(file, png, width, height, scratch_.dir));
  const auto picture = render::read_png(png);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, width);
  EXPECT_GT(picture->inked(), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Charts, Rendered,
                         ::testing::Values("series", "summary", "empty-series", "empty-summary"),
                         [](const auto& param_info) {
                           std::string name = param_info.param;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "empty-series" becomes "emptyseries". Names must still
                           // differ once the dashes are gone.
                           std::erase(name, '-');
                           return name;
                         });

TEST(GoldenCharts, DrawingChangesAreReviewed) {
  const fs::path dir = fs::path(ZV_SOURCE_DIR) / "src/chart/testdata";
  const std::pair<const char*, std::string> charts[] = {
      {"series.svg", series_svg(day_series(), families({"CPU", "PMem", "IO"}))},
      {"summary.svg", summary(summary_rows())},
  };
  for (const auto& [name, text] : charts) {
    // Setting the variable to any value, even 0, rewrites the file. The temporary stream closes at
    // the end of this statement, so the comparison below already reads the new content, and binary
    // mode keeps line ends unchanged for an exact match.
    if (std::getenv("ZV_UPDATE_GOLDEN")) std::ofstream(dir / name, std::ios::binary) << text;
    EXPECT_EQ(text, read_file(dir / name)) << name << " differs; rerun with ZV_UPDATE_GOLDEN=1 "
                                           << "after checking the new picture";
  }
}

TEST(Charts, TitleAndLabelsAreEscaped) {
  const std::string text = series_svg(day_series(), families({"CPU"}));
  EXPECT_NE(text.find("ZELK 1101 (al &amp; ice), server srv&lt;1&gt;, 2024-03-09 16:00 to "
                      "2024-03-10 16:00"),
            std::string::npos);
}

TEST(Charts, GapsAreNeverBridged) {
  // Two runs of buckets: the average's path starts twice and never draws over the gap.
  const std::string text = series_svg(day_series(), families({"CPU"}));
  // The colour alone could also match a legend mark, so the line is found by its round cap
  // followed directly by its stroke colour.
  const std::size_t at =
      text.find("stroke-linecap=\"round\" stroke=\"" + std::string(chart_style::AVERAGE));
  ASSERT_NE(at, std::string::npos);
  // The path data comes before the stroke attributes, so the nearest path start before the match
  // belongs to the same element. Each capital M in that stretch begins a separate piece of line.
  const std::size_t path = text.rfind("<path d=\"", at);
  const std::string d = text.substr(path, at - path);
  EXPECT_EQ(std::count(d.begin(), d.end(), 'M'), 2) << d.substr(0, 200);
}

TEST(Charts, LongSeriesKeepAboutTwoPointsPerPixel) {
  std::vector<UsageRow> rows(200000);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].from = T0 + static_cast<std::int64_t>(i) * 60;
    rows[i].to = rows[i].from + 60;
    // Thinning has to keep this single row out of 200000: 900 against the limit of 100 is 900%,
    // and the label of 1000% checked below appears only if the spike survives.
    rows[i].aCPU = i == 123457 ? 900 : 10;  // one spike
    rows[i].mCPU = 20;
    rows[i].lCPU = 100;
  }
  const ChartHeading h{"ZELK 1", "s", T0, T0 + 200000 * 60};
  const std::string text = time_series_svg(rows, families({"CPU"}), h, cctz::utc_time_zone());
  // Under 120000 bytes for 200000 rows is less than one byte per row, which cannot be met by
  // writing a point for each.
  EXPECT_LT(text.size(), 120000u);
  EXPECT_NE(text.find(">1000%<"), std::string::npos);  // the spike sets the scale
}

// The y values of the line drawn with `stroke_attr` in `svg`.
std::vector<double> path_ys(const std::string& svg, const std::string& stroke_attr) {
  // The stroke must occur in `svg`, because the search back from it decides which path is read.
  // The 9 added below is the length of the opening up to the first character of the path data.
  const std::size_t at = svg.find("stroke-linecap=\"round\" " + stroke_attr);
  const std::size_t start = svg.rfind("<path d=\"", at) + 9;
  const std::string d = svg.substr(start, svg.find('"', start) - start);
  std::vector<double> ys;
  std::istringstream in(d);
  for (std::string word; in >> word;) {
    // A command letter may stand alone or cling to the end of a number. It is stripped or skipped,
    // and the remaining words are taken in pairs: "10 84L" drops the x of 10 and keeps the y of
    // 84.
    if (word.back() == 'L' || word.back() == 'M') word.pop_back();
    if (word.empty() || word[0] == 'M' || word[0] == 'L') continue;
    std::string y;
    if (!(in >> y)) break;
    while (!y.empty() && (y.back() == 'L' || y.back() == 'M')) y.pop_back();
    ys.push_back(std::stod(y));
  }
  return ys;
}

TEST(Charts, InfiniteAndHugeValuesAreDrawnAtTheTopNeverAtZero) {
  std::vector<UsageRow> rows;
  for (int i = 0; i < 12; ++i) {
    UsageRow r;
    r.from = T0 + i * 7200;
    r.to = r.from + 7200;
    // Twelve rows of 7200 s fill the day without a gap, so the average should yield twelve points,
    // with the infinite one at index 4.
    r.aCPU = i == 4 ? std::numeric_limits<double>::infinity() : 50;
    r.mCPU = 60;
    r.lCPU = 100;
    rows.push_back(r);
  }
  // These repeat the series chart's layout and must move with it: the plot is 110 pixels high, and
  // a larger y is lower on the page, so values above zero lie below 194.
  const double plot_top = 84;  // below the title, the legend and the panel's heading
  const double zero_line = plot_top + 110;
  const std::string average_stroke = "stroke=\"" + std::string(chart_style::AVERAGE);
  const std::string maximum_stroke = "stroke=\"" + std::string(chart_style::MAXIMUM);
  std::string text = series_svg(rows, families({"CPU"}));
  const std::vector<double> average = path_ys(text, average_stroke);
  ASSERT_EQ(average.size(), 12u);
  EXPECT_EQ(average[4], plot_top);
  for (const double y : average) EXPECT_LT(y, zero_line);

  // The largest finite value sets a scale that stops at 1e300, whose labels
  // still fit left of the plot.
  rows[7].mCPU = std::numeric_limits<double>::max();
  text = series_svg(rows, families({"CPU"}));
  const std::vector<double> maximum = path_ys(text, maximum_stroke);
  ASSERT_EQ(maximum.size(), 12u);
  EXPECT_EQ(maximum[7], plot_top);
  EXPECT_NE(text.find(">1e300%<"), std::string::npos);
  const testing_support::TempDir scratch("zv-chart");
  const fs::path file = scratch.write("huge.svg", text);
  EXPECT_TRUE(render::xmllint_ok(file));

  // The summary writes "inf" as the table does, and draws the bar to the end of the scale.
  std::vector<UsageRow> one(1);
  one[0] = {
      .id = 1101, .aCPU = std::numeric_limits<double>::infinity(), .mCPU = 1e300, .lCPU = 100};
  const std::string bars = summary(one);
  EXPECT_NE(bars.find(">inf<"), std::string::npos);
  EXPECT_NE(bars.find("average inf of the limit, maximum &gt;99999%"), std::string::npos);
  // 110 is the full length of the summary's bar track; an infinite share is clamped to the scale's
  // end and so fills it.
  EXPECT_NE(bars.find("width=\"110\" height=\"10\" fill=\"" + std::string(chart_style::AVERAGE)),
            std::string::npos);
}

TEST(ChartStyle, MarksStayApartInGreyscale) {
  // Luma of each mark's colour (ITU-R BT.601), which greyscale printing keeps.
  auto luma = [](std::string_view hex) {
    const auto channel = [&](int i) {
      // Skips the leading "#" and reads two hex digits per channel, so channel 1 is characters 3
      // and 4.
      return std::stoi(std::string(hex.substr(1 + 2 * i, 2)), nullptr, 16);
    };
    return 0.299 * channel(0) + 0.587 * channel(1) + 0.114 * channel(2);
  };
  // The last entry, 255, is the white page, so a mark must also stand out from the background and
  // not only from the other marks.
  const double marks[] = {luma(chart_style::AVERAGE), luma(chart_style::MAXIMUM),
                          luma(chart_style::FAULTS), luma(chart_style::LIMIT), 255.0};
  for (std::size_t i = 0; i < std::size(marks); ++i) {
    for (std::size_t j = i + 1; j < std::size(marks); ++j) {
      EXPECT_GT(std::abs(marks[i] - marks[j]), 25) << i << " vs " << j;
    }
  }
}

}  // namespace
}  // namespace zv
