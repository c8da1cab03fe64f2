// The lookups that run for every visible cell, header and chip of every frame allocate nothing: counted with a
// replaced operator new that counts only on this thread and only while asked to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "ui/database_view/cell_renderer.hpp"
#include "varlo_test/counting_new.hpp"

namespace app::ui::database_view {
namespace {

using varlo_test::allocations_of;

TEST(TableLookupAllocation, IconLookupOptionColoursAndColumnTypesAllocateNothing) {
  // The counter must see allocations at all, or a zero below proves nothing.
  ASSERT_GE(allocations_of([] { auto probe = std::make_unique<std::string>(64, 'x'); }), 1u);

  // The icons' handles are made once for the program's life; warm them before counting.
  for (const auto name : icon_names()) (void)icon_svg(name);
  (void)icon_svg("");

  float sink = 0;
  EXPECT_EQ(allocations_of([&] {
              for (int round = 0; round < 3; ++round) {
                for (const auto name : icon_names()) sink += static_cast<float>(icon_svg(name).bytes().size());
                for (const std::string_view unknown : {"Trash", "", "no-such-icon-with-a-long-name"}) {
                  sink += static_cast<float>(icon_svg(unknown).bytes().size());
                }
              }
            }),
            0u);
  EXPECT_EQ(allocations_of([&] {
              for (const auto& option : OPTION_COLORS) sink += parse_option_color(option.color).r;
              for (const std::string_view text : {"##E3E3E1", "#abc", "", "#aabb\xc3\xa9", "not a colour at all"}) {
                sink += parse_option_color(text).g;
              }
            }),
            0u);
  EXPECT_EQ(allocations_of([&] {
              for (const std::string_view key : {"text", "number", "select", "multi_select", "checkbox", "date",
                                                 "url", "person", "Text", ""}) {
                sink += static_cast<float>(column_type_icon(key).size());
              }
            }),
            0u);
  EXPECT_GT(sink, 0);
}

}  // namespace
}  // namespace app::ui::database_view
