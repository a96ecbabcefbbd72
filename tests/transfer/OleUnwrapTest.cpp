#include "transfer/OleUnwrap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "TransferTestSupport.h"

using transfer::FindOleContent;
using transfer::OleContent;
using transfer::UnwrapOle;
using transfer_test::MdbExportColumn;

namespace {

std::uint32_t U32(std::string_view b, size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::uint32_t U16(std::string_view b, size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

std::string Le32(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

std::string Le16(std::uint32_t v) { return Le32(v).substr(0, 2); }

std::string Lp(const std::string& text) {  // OLE1 length-prefixed string
  return text.empty() ? Le32(0) : Le32(static_cast<std::uint32_t>(text.size() + 1)) + text + '\0';
}

// An Access header with the given name and class, as Access writes one.
std::string AccessHeader(const std::string& name, const std::string& cls, std::uint32_t type = 2) {
  const std::uint32_t size = static_cast<std::uint32_t>(20 + name.size() + 1 + cls.size() + 1);
  std::string h = "\x15\x1C";
  h += Le16(size) + Le32(type) + Le16(static_cast<std::uint32_t>(name.size() + 1)) +
       Le16(static_cast<std::uint32_t>(cls.size() + 1)) + Le16(20) +
       Le16(static_cast<std::uint32_t>(20 + name.size() + 1)) + Le32(0xFFFFFFFF);
  h += name + '\0' + cls + '\0';
  return h;
}

// A whole wrapped value: header, embedded OLE1 object, no presentation,
// trailer.
std::string Embedded(const std::string& cls, const std::string& native,
                     const std::string& presentation = Le32(0x501) + Le32(0)) {
  return AccessHeader("Object", cls) + Le32(0x501) + Le32(2) + Lp(cls) + Lp("") + Lp("") +
         Le32(static_cast<std::uint32_t>(native.size())) + native + presentation +
         std::string("\x82\xAD\x05\xFE", 4);
}

// A small 4-bit BMP file: 3 x 2 pixels, 16 colours.
std::string SmallBmp() {
  const std::uint32_t rowBytes = 4;
  const std::uint32_t pixels = 14 + 40 + 64;
  const std::uint32_t size = pixels + rowBytes * 2;
  std::string b = "BM" + Le32(size) + Le32(0) + Le32(pixels);
  b += Le32(40) + Le32(3) + Le32(2) + Le16(1) + Le16(4) + Le32(0) + Le32(rowBytes * 2) +
       Le32(2835) + Le32(2835) + Le32(0) + Le32(0);
  for (int i = 0; i < 16; ++i) b += Le32(static_cast<std::uint32_t>(i * 0x111111));
  b += std::string("\x01\x23\x00\x00\x45\x67\x00\x00", 8);
  return b;
}

// Checks that `bmp` is a whole BMP file: its stated size is its length and
// its pixels fill it, and returns width and height.
std::pair<std::uint32_t, std::int32_t> CheckBmp(std::string_view bmp) {
  EXPECT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(U32(bmp, 2), bmp.size());
  const std::uint32_t width = U32(bmp, 18);
  const std::int32_t height = static_cast<std::int32_t>(U32(bmp, 22));
  const std::uint32_t bits = U16(bmp, 28);
  const std::uint32_t rowBytes = ((width * bits + 31) / 32) * 4;
  const std::uint32_t rows = static_cast<std::uint32_t>(height < 0 ? -height : height);
  // Paint states a file size a few bytes above the pixels' end.
  EXPECT_LE(U32(bmp, 10) + rowBytes * rows, bmp.size());
  EXPECT_GE(U32(bmp, 10) + rowBytes * rows + 4, bmp.size());
  return {width, height};
}

struct NwindColumn {
  const char* table;
  const char* column;
  size_t rows;
};

class NwindOle : public ::testing::TestWithParam<NwindColumn> {};

// Every picture Access wrapped in nwind.mdb unwraps to the BMP file at
// offset 78, cut to the size its header states (the native data carries a
// few padding bytes more).
TEST_P(NwindOle, UnwrapsToTheWholeBmpFile) {
  const NwindColumn& c = GetParam();
  const auto values = MdbExportColumn(transfer_test::AccessFile("nwind.mdb"), c.table, c.column);
  ASSERT_EQ(values.size(), c.rows);
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(std::string(c.table) + " row " + std::to_string(i));
    ASSERT_TRUE(values[i]);
    const std::string& raw = *values[i];
    const OleContent content = FindOleContent(raw);
    ASSERT_EQ(content.kind, OleContent::Kind::Bitmap);
    EXPECT_EQ(content.className, "PBrush");
    EXPECT_TRUE(content.prefix.empty());
    EXPECT_EQ(content.body.data(), raw.data() + 78);  // a view, not a copy
    const std::uint32_t nativeSize = U32(raw, 74);
    EXPECT_LT(content.body.size(), nativeSize);
    EXPECT_EQ(content.body.size(), U32(raw, 78 + 2));
    CheckBmp(content.body);
    EXPECT_EQ(UnwrapOle(raw), std::string(content.body));
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, NwindOle,
                         ::testing::Values(NwindColumn{"Employees", "Photo", 9},
                                           NwindColumn{"Categories", "Picture", 8}));

TEST(OleUnwrap, FirstEmployeePhotoIs192By223) {
  const auto values =
      MdbExportColumn(transfer_test::AccessFile("nwind.mdb"), "Employees", "Photo");
  ASSERT_FALSE(values.empty());
  const OleContent content = FindOleContent(*values[0]);
  const auto [width, height] = CheckBmp(content.body);
  EXPECT_EQ(width, 192u);
  EXPECT_EQ(height, 223);
  EXPECT_EQ(U16(content.body, 28), 4u);
}

// A Word document inserted through Access: the native data is the
// document's own compound file.
TEST(OleUnwrap, EmbeddedDocumentGivesItsNativeData) {
  const auto values = MdbExportColumn(transfer_test::AccessFile("test2V2000.mdb"), "MSP_PROJECTS",
                                      "RESERVED_BINARY_DATA");
  ASSERT_EQ(values.size(), 1u);
  const std::string& raw = *values[0];
  const OleContent content = FindOleContent(raw);
  ASSERT_EQ(content.kind, OleContent::Kind::Embedded);
  EXPECT_EQ(content.className, "Word.Document.8");
  EXPECT_EQ(content.body.size(), 22528u);
  EXPECT_EQ(content.body.substr(0, 8), std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
  EXPECT_EQ(content.body.data(), raw.data() + 85);
}

// Cutting a real wrapped value anywhere never reads outside it: while the
// native data is incomplete nothing is unwrapped; from then on the same
// bitmap is found.
TEST(OleUnwrap, EveryPrefixOfAWrappedValueIsSafe) {
  const auto values =
      MdbExportColumn(transfer_test::AccessFile("nwind.mdb"), "Categories", "Picture");
  const std::string& raw = *values.at(0);
  const OleContent whole = FindOleContent(raw);
  const size_t nativeEnd = 78 + 10656;
  for (size_t n = 0; n <= raw.size(); ++n) {
    const std::string cut = raw.substr(0, n);  // its own allocation, so ASan sees overreads
    const OleContent content = FindOleContent(cut);
    if (n < nativeEnd) {
      ASSERT_FALSE(content.Unwrapped()) << n;
      ASSERT_EQ(UnwrapOle(cut), cut);
    } else {
      ASSERT_EQ(content.kind, OleContent::Kind::Bitmap) << n;
      ASSERT_EQ(content.body, whole.body) << n;
    }
  }
}

TEST(OleUnwrap, ValuesOutsideTheWrapperStayAsTheyAre) {
  const std::string cases[] = {
      "",
      "\x15",
      std::string("\x15\x1C", 2),
      SmallBmp(),
      std::string("\xFF\xD8\xFF\xE0", 4),
      // Header size past the end of the value.
      std::string("\x15\x1C\xFF\x00", 4) + std::string(30, '\0'),
      // Class name offset outside the header.
      AccessHeader("a", "b").replace(14, 2, Le16(200)) + std::string(40, '\0'),
      // A linked object: it holds a path, not the file.
      AccessHeader("Object", "Package") + Le32(0x501) + Le32(1) + Lp("Package") + Lp("x") +
          Lp("") + std::string(40, '\0'),
      // Native size larger than what follows.
      AccessHeader("Object", "PBrush") + Le32(0x501) + Le32(2) + Lp("PBrush") + Lp("") + Lp("") +
          Le32(1000) + "BM",
  };
  for (const std::string& value : cases) {
    SCOPED_TRACE(value.size());
    EXPECT_FALSE(FindOleContent(value).Unwrapped());
    EXPECT_EQ(UnwrapOle(value), value);
  }
}

TEST(OleUnwrap, PackageGivesThePackagedFile) {
  const std::string file = std::string("%PDF-1.4\n\0binary\xFF", 17);
  const std::string tempPath = "C:\\TEMP\\report.pdf";
  const std::string stream = Le16(2) + "report.pdf" + '\0' + "C:\\docs\\report.pdf" + '\0' +
                             Le32(0x00030000) +
                             Le32(static_cast<std::uint32_t>(tempPath.size() + 1)) + tempPath +
                             '\0' + Le32(static_cast<std::uint32_t>(file.size())) + file +
                             Le32(0);  // (no Unicode names)
  const std::string value = Embedded("Package", stream);
  const OleContent content = FindOleContent(value);
  ASSERT_EQ(content.kind, OleContent::Kind::Package);
  EXPECT_EQ(content.packagedName, "report.pdf");
  EXPECT_EQ(content.body, file);
  EXPECT_EQ(UnwrapOle(value), file);

  // A package whose data length runs past the native data is left alone.
  std::string broken = stream;
  broken.replace(broken.size() - 4 - file.size() - 4, 4, Le32(5000));
  EXPECT_FALSE(FindOleContent(Embedded("Package", broken)).Unwrapped());
  // So is a packaged link.
  std::string link = stream;
  link.replace(2 + 11 + 19, 4, Le32(0x00010000));
  EXPECT_FALSE(FindOleContent(Embedded("Package", link)).Unwrapped());
}

// A bitmap kept as a bare DIB (native data or a DIB presentation) becomes
// the BMP file: the file header is put back in front.
TEST(OleUnwrap, DibGetsItsFileHeaderBack) {
  const std::string bmp = SmallBmp();
  const std::string dib = bmp.substr(14);
  struct Case {
    const char* what;
    std::string value;
  } cases[] = {
      {"DIB as native data", Embedded("PBrush", dib)},
      {"DIB presentation, no native data",
       Embedded("PBrush", "",
                Le32(0x501) + Le32(5) + Lp("DIB") + Le32(3) + Le32(2) +
                    Le32(static_cast<std::uint32_t>(dib.size())) + dib)},
      {"static object holding a DIB",
       AccessHeader("Picture", "StaticDib", 3) + Le32(0x501) + Le32(5) + Lp("DIB") + Le32(3) +
           Le32(2) + Le32(static_cast<std::uint32_t>(dib.size())) + dib},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OleContent content = FindOleContent(c.value);
    ASSERT_EQ(content.kind, OleContent::Kind::Dib);
    EXPECT_EQ(content.prefix.size(), 14u);
    EXPECT_EQ(UnwrapOle(c.value), bmp);
  }
}

}  // namespace
