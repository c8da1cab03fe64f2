// Pasting a 1 MB HTML page from another program: the whole import (parse, walk, nodes)
// against gumbo's parse and free of the same page alone in the same run (vs_parse_only:
// how many times the bare parse the import takes). The page mixes what browsers and
// office programs put on the clipboard: styled spans and divs, headings, paragraphs with
// marks and links, nested lists, task lists, tables and a style sheet.
#include <editor_core/clipboard/html_import.hpp>
#include <editor_core/extensions/extension.hpp>
#include <editor_core_test/builders.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <gumbo.h>

#include <chrono>
#include <string>

namespace {

namespace clipboard = editor_core::clipboard;

const std::string& page() {
  static const std::string html = [] {
    std::string out =
        "<html><head><meta charset=\"utf-8\"><style>p { margin: 0 } .c { color: red }</style></head><body>";
    for (int i = 0; out.size() < (1u << 20); ++i) {
      out += fmt::format(
          "<div class=\"section\" style=\"margin: 4px\"><h2 id=\"s{0}\">Section {0}</h2>"
          "<p style=\"line-height: 1.4\">Paragraph {0} holds <b>bold</b>, <i>italic <code>code</code></i> and "
          "<a href=\"https://example.com/{0}?a=1&amp;b=2\">a link</a>, with <span class=\"c\">styled "
          "text</span>&nbsp;and caf\xC3\xA9.<br>A second line.</p>"
          "<ul><li><p>First item {0}</p><ul><li>nested <strong>one</strong></li><li>nested two</li></ul></li>"
          "<li>Second item</li></ul>"
          "<ul data-type=\"taskList\"><li data-type=\"taskItem\" data-checked=\"true\">done {0}</li>"
          "<li data-type=\"taskItem\" data-checked=\"false\">open</li></ul>"
          "<table><tbody><tr><th>Name</th><th>Value</th></tr><tr><td>n{0}</td><td><p>v <em>{0}</em></p></td></tr>"
          "</tbody></table></div>\n",
          i);
    }
    return out + "</body></html>";
  }();
  return html;
}

void BM_ImportHtmlPage1MB(benchmark::State& state) {
  const auto extensions = editor_core::extensions::default_extensions();
  const editor_core::model::Schema& schema = editor_core::test::schema();
  const std::string& html = page();
  double import_ms = 0;
  double parse_ms = 0;
  std::size_t blocks = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<editor_core::model::Node> imported = clipboard::import_html(html, extensions, schema);
    const auto imported_at = std::chrono::steady_clock::now();
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_BODY;
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    gumbo_destroy_output(&options, output);
    const auto parsed_at = std::chrono::steady_clock::now();
    blocks = imported.size();
    benchmark::DoNotOptimize(imported);
    import_ms += std::chrono::duration<double, std::milli>(imported_at - start).count();
    parse_ms += std::chrono::duration<double, std::milli>(parsed_at - imported_at).count();
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["import_ms"] = import_ms / iterations;
  state.counters["parse_only_ms"] = parse_ms / iterations;
  state.counters["vs_parse_only"] = import_ms / parse_ms;
  state.counters["page_bytes"] = static_cast<double>(html.size());
  state.counters["blocks"] = static_cast<double>(blocks);
}
BENCHMARK(BM_ImportHtmlPage1MB)->Unit(benchmark::kMillisecond);

}  // namespace
