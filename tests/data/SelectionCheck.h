// The check that a provider's selections of rows (Provider::OpenRows) give
// exactly the rows its snapshot gives: for every position of the snapshot and
// two past its end, the row at that position, and for every value of the
// named fields, the rows holding it, in the snapshot's order. Rows compare by
// every value (long values read whole), so a selection that found another
// row with the same key, or read a moved row's stale copy, fails. Header only:
// each provider's test program includes it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/Provider.h"

namespace data::testing {

using RowImage = std::vector<Value>;

inline RowImage ImageOf(TableSource& source, size_t row) {
  RowImage image;
  for (size_t c = 0; c < source.Columns().size(); ++c) {
    image.push_back(source.Columns()[c].isLong ? source.LongValue(row, c) : source.Cell(row, c));
  }
  return image;
}

inline std::vector<RowImage> ImagesOf(TableSource& source) {
  std::vector<RowImage> images;
  for (size_t r = 0; r < source.RowCount(); ++r) images.push_back(ImageOf(source, r));
  return images;
}

inline size_t ColumnNamed(const TableSource& source, const std::string& name) {
  for (size_t c = 0; c < source.Columns().size(); ++c) {
    if (source.Columns()[c].name == name) return c;
  }
  ADD_FAILURE() << "no column " << name;
  return 0;
}

// Checks every position and, for each field of `matchFields`, every value it
// holds; returns the number of rows of the snapshot.
inline size_t ExpectSelectionsAgreeWithSnapshot(Provider& provider, const std::string& table,
                                                const std::vector<std::string>& matchFields) {
  SCOPED_TRACE("table " + table);
  auto whole = provider.OpenTable(table);
  const std::vector<RowImage> images = ImagesOf(*whole);
  const size_t n = images.size();
  std::vector<std::string> names;
  for (const auto& c : whole->Columns()) names.push_back(c.name);

  for (std::uint64_t pos = 0; pos <= n + 1; ++pos) {
    SCOPED_TRACE("position " + std::to_string(pos));
    auto one = provider.OpenRows(table, RowSelection::At(pos));
    std::vector<std::string> oneNames;
    for (const auto& c : one->Columns()) oneNames.push_back(c.name);
    EXPECT_EQ(oneNames, names);
    if (pos < n) {
      EXPECT_EQ(one->RowCount(), 1u);
      if (one->RowCount() == 1) {
        EXPECT_EQ(ImageOf(*one, 0), images[pos]);
      }
    } else {
      EXPECT_EQ(one->RowCount(), 0u);
    }
    EXPECT_EQ(one->TableRowCount(), n);
  }

  for (const std::string& field : matchFields) {
    SCOPED_TRACE("field " + field);
    const size_t col = ColumnNamed(*whole, field);
    std::vector<std::string> values;
    for (const auto& image : images) {
      if (image[col] && std::find(values.begin(), values.end(), *image[col]) == values.end()) {
        values.push_back(*image[col]);
      }
    }
    values.push_back("\x01 no row has this");
    for (const std::string& value : values) {
      SCOPED_TRACE("value " + value);
      std::vector<RowImage> expected;
      for (const auto& image : images) {
        if (image[col] == value) expected.push_back(image);
      }
      EXPECT_EQ(ImagesOf(*provider.OpenRows(table, RowSelection::Matching(field, value, n + 1))),
                expected);
      // The default limit: enough to tell one match from several.
      expected.resize(std::min<size_t>(expected.size(), 2));
      EXPECT_EQ(ImagesOf(*provider.OpenRows(table, RowSelection::Matching(field, value))), expected);
    }
  }
  return n;
}

}  // namespace data::testing
