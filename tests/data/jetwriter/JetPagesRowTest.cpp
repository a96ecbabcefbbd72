// Rows taken apart and built back, Jet 3 jump tables included.
#include <gtest/gtest.h>

#include "data/jet/pages/JetPagesRow.h"

namespace {

using namespace data::jet;

JetFormat Jet3() {
  JetFormat f;
  f.version = JetVersion::Jet3;
  f.jet3 = true;
  f.pageSize = 2048;
  return f;
}

JetFormat Jet4() { return JetFormat{}; }

TEST(JetPagesRow, BuildThenCrackGivesThePartsBackForEveryLayout) {
  for (const JetFormat& f : {Jet3(), Jet4()}) {
    // Variable data from nothing to well past several 256-byte boundaries.
    for (size_t slotSize : {0u, 1u, 12u, 100u, 200u, 255u}) {
      for (size_t slots : {1u, 3u, 7u}) {
        for (size_t pad : {0u, 13u, 300u}) {
          SCOPED_TRACE((f.jet3 ? "jet3" : "jet4") + std::string(" slot ") + std::to_string(slotSize) + " x " +
                       std::to_string(slots) + " pad " + std::to_string(pad));
          JetRowParts p;
          p.columnCount = static_cast<std::uint16_t>(slots + 2);
          p.fixed = std::string(5, '\x11');
          for (size_t i = 0; i < slots; ++i) p.varSlots.push_back(std::string(slotSize, static_cast<char>('a' + i)));
          p.nullMask.assign((p.columnCount + 7) / 8, '\xFF');
          const std::string plain = BuildRow(f, p);
          const std::string row = BuildRow(f, p, plain.size() + pad);
          EXPECT_GE(row.size(), plain.size() + pad);
          const JetRowParts back(CrackRow(f, row));
          EXPECT_EQ(back.columnCount, p.columnCount);
          EXPECT_EQ(back.fixed, p.fixed);
          EXPECT_EQ(back.varSlots, p.varSlots);
          EXPECT_EQ(back.nullMask, p.nullMask);
        }
      }
    }
  }
}

// The Jet 3 row of test2V1997 MSP_PROJECTS ends in a dummy jump (290 bytes,
// all offsets below 256): the reader must ignore it.
TEST(JetPagesRow, Jet3DummyJumpIsIgnored) {
  JetRowParts p;
  p.columnCount = 3;
  p.fixed = std::string(250, 'f');
  p.varSlots = {std::string(4, 'x'), std::string()};
  p.nullMask = std::string(1, '\x07');
  const std::string row = BuildRow(Jet3(), p, 290);
  ASSERT_EQ(row.size(), 290u);
  EXPECT_EQ(JetRowParts(CrackRow(Jet3(), row)).varSlots, p.varSlots);
}

TEST(JetPagesRow, CutRowsAreRefused) {
  JetRowParts p;
  p.columnCount = 4;
  p.fixed = "abcd";
  p.varSlots = {"hello", "world"};
  p.nullMask = std::string(1, '\x0F');
  for (const JetFormat& f : {Jet3(), Jet4()}) {
    const std::string row = BuildRow(f, p);
    for (size_t cut = 1; cut < row.size(); ++cut) {
      SCOPED_TRACE(cut);
      try {
        const JetRowParts q(CrackRow(f, std::string_view(row).substr(cut)));
        // A shorter tail can look like a row; it must not give these parts.
        EXPECT_FALSE(q.varSlots == p.varSlots && q.fixed == p.fixed);
      } catch (const std::exception&) {
      }
    }
  }
}

}  // namespace
