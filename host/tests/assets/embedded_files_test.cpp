/*
 * Checks the table of files built into the program: the built page and the bridge script are
 * there, lookup matches a whole path including the leading slash, and entries are sorted by path.
 */
#include "assets/embedded_files.h"

#include <gtest/gtest.h>

namespace lumeno::assets {
namespace {

TEST(EmbeddedFiles, HoldTheBuiltApplication) {
  auto index = find_embedded_file("/index.html");
  ASSERT_TRUE(index.has_value());
  EXPECT_NE(index->text().find("<div id=\"app\""), std::string_view::npos);
  EXPECT_TRUE(find_embedded_file("/js/host-bridge.js").has_value());
}

TEST(EmbeddedFiles, LookupIsExact) {
  EXPECT_FALSE(find_embedded_file("index.html").has_value());
  EXPECT_FALSE(find_embedded_file("/index.htm").has_value());
  EXPECT_FALSE(find_embedded_file("/").has_value());
  const auto& files = embedded_files();
  // Strictly ascending paths mean the table is sorted and holds no duplicate path.
  for (size_t i = 1; i < files.size(); ++i) EXPECT_LT(files[i - 1].path, files[i].path);
}

}  // namespace
}  // namespace lumeno::assets
