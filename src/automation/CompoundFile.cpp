/*
 * Lays out one stream as a complete compound file. The constructor starts the sink one sector into
 * the file, the caller writes the stream through it, and Finish pads the stream, works out the
 * number of table sectors, appends the directory, FAT and DIFAT in that order and writes the
 * header last. Sector numbers all follow from the stream's length. Finish must run once, after the
 * last stream byte: a second run would count the tables as stream data.
 */
#include "automation/CompoundFile.h"

#include <algorithm>
#include <vector>

#include "base/Exception.h"
#include "base/LittleEndian.h"

namespace automation {
namespace {

constexpr std::uint32_t kSectorSize = 512;
constexpr std::uint32_t kMiniStreamCutoff = 4096;
constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::uint32_t kEntriesPerFatSector = kSectorSize / 4;  // 128
constexpr std::uint32_t kHeaderDifatEntries = 109;
constexpr std::uint32_t kEntriesPerDifatSector = kEntriesPerFatSector - 1;  // 127 + next

// Rounds up: CeilDiv(4097, 512) is 9. The quotient must fit in 32 bits.
std::uint32_t CeilDiv(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::uint32_t>((a + b - 1) / b);
}

void Put16(std::uint8_t* p, std::uint16_t v) { base::StoreLe16(p, v); }
void Put32(std::uint8_t* p, std::uint32_t v) { base::StoreLe32(p, v); }

// One 128-byte directory entry.
void PutEntry(std::uint8_t* e, const std::u16string& name, std::uint8_t type, std::uint32_t child,
              std::uint32_t start, std::uint32_t size) {
  // The name and its closing zero must stay within the 64 bytes before offset 0x40, hence the
  // limit of 31 units. The zero is not written here: the entry must come in zeroed.
  for (size_t i = 0; i < name.size(); ++i) Put16(e + 2 * i, name[i]);
  // Length in bytes, closing zero included: the 10 units of "Root Entry" give 22.
  Put16(e + 0x40, static_cast<std::uint16_t>((name.size() + 1) * 2));
  e[0x42] = type;
  e[0x43] = 1;  // black
  Put32(e + 0x44, kNoStream);
  Put32(e + 0x48, kNoStream);
  Put32(e + 0x4C, child);
  Put32(e + 0x74, start);
  Put32(e + 0x78, size);
}

void PutUnusedEntry(std::uint8_t* e) {
  Put32(e + 0x44, kNoStream);
  Put32(e + 0x48, kNoStream);
  Put32(e + 0x4C, kNoStream);
}

}  // namespace

CompoundFileWriter::CompoundFileWriter(int fd, std::string pathForErrors)
    : sink_(fd, std::move(pathForErrors), kSectorSize) {}

void CompoundFileWriter::Finish(const std::u16string& streamName) {
  std::uint64_t size = sink_.Position();
  if (size < kMiniStreamCutoff) {
    sink_.Zeros(kMiniStreamCutoff - size);
    size = kMiniStreamCutoff;
  }
  if (size > 0xFFFFFFFFull) {
    throw base::Exception("工作簿太大，超过了 Excel 97-2003 文件 4 GB 的上限",
                          base::ErrorKind::Range);
  }
  const std::uint32_t dataSectors = CeilDiv(size, kSectorSize);
  // Fills up the last sector so that the directory starts on a sector boundary: 5000 bytes take 10
  // sectors, 120 of those bytes being zeros.
  sink_.Zeros(static_cast<size_t>(std::uint64_t{dataSectors} * kSectorSize - size));

  // Sector counts that include the FAT and DIFAT sectors themselves.
  std::uint32_t fatSectors = 1;
  std::uint32_t difatSectors = 0;
  // The FAT also describes its own sectors and those of the DIFAT, so the counts depend on
  // themselves and are recomputed until they settle. With 127 data sectors the first total is 129,
  // which needs 2 FAT sectors; the next is 130, still 2, and the loop ends.
  for (;;) {
    std::uint64_t total = std::uint64_t{dataSectors} + 1 + fatSectors + difatSectors;
    std::uint32_t fat = CeilDiv(total, kEntriesPerFatSector);
    std::uint32_t difat =
        fat > kHeaderDifatEntries ? CeilDiv(fat - kHeaderDifatEntries, kEntriesPerDifatSector) : 0;
    if (fat == fatSectors && difat == difatSectors) break;
    fatSectors = fat;
    difatSectors = difat;
  }
  const std::uint32_t dirSector = dataSectors;
  const std::uint32_t firstFat = dirSector + 1;
  const std::uint32_t firstDifat = firstFat + fatSectors;

  // Directory sector.
  std::vector<std::uint8_t> sector(kSectorSize, 0);
  PutEntry(sector.data(), u"Root Entry", 5, 1, kEndOfChain, 0);
  PutEntry(sector.data() + 128, streamName, 2, kNoStream, 0, static_cast<std::uint32_t>(size));
  PutUnusedEntry(sector.data() + 256);
  PutUnusedEntry(sector.data() + 384);
  sink_.Write(sector.data(), sector.size());

  // FAT sectors, written one at a time.
  const std::uint64_t fatEntries = std::uint64_t{fatSectors} * kEntriesPerFatSector;
  std::uint64_t entry = 0;
  auto fatValue = [&](std::uint64_t n) -> std::uint32_t {
    if (n < dataSectors) return n + 1 == dataSectors ? kEndOfChain : static_cast<std::uint32_t>(n + 1);
    if (n == dirSector) return kEndOfChain;
    if (n >= firstFat && n < firstDifat) return kFatSect;
    if (n >= firstDifat && n < firstDifat + difatSectors) return kDifSect;
    return kFreeSect;
  };
  while (entry < fatEntries) {
    // All 128 entries are overwritten each time, so nothing of the directory is left in the reused
    // buffer.
    for (std::uint32_t i = 0; i < kEntriesPerFatSector; ++i, ++entry) {
      Put32(sector.data() + 4 * i, fatValue(entry));
    }
    sink_.Write(sector.data(), sector.size());
  }

  // DIFAT sectors: the FAT sector numbers past the header's 109.
  std::uint32_t nextFat = kHeaderDifatEntries;
  for (std::uint32_t d = 0; d < difatSectors; ++d) {
    for (std::uint32_t i = 0; i < kEntriesPerDifatSector; ++i) {
      // With 110 FAT sectors, the first slot gets number firstFat + 109 and the other 126 are
      // marked free.
      Put32(sector.data() + 4 * i, nextFat < fatSectors ? firstFat + nextFat : kFreeSect);
      ++nextFat;
    }
    Put32(sector.data() + 4 * kEntriesPerDifatSector,
          d + 1 < difatSectors ? firstDifat + d + 1 : kEndOfChain);
    sink_.Write(sector.data(), sector.size());
  }
  // WriteAt bypasses the buffer, so the stream and tables are drained first; if that throws, no
  // header has been written.
  sink_.Flush();

  // Header.
  std::vector<std::uint8_t> header(kSectorSize, 0);
  static const std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(kSignature, kSignature + 8, header.begin());
  Put16(&header[0x18], 0x003E);
  Put16(&header[0x1A], 0x0003);
  Put16(&header[0x1C], 0xFFFE);
  // Sector size as a power of two, 2^9 = 512; it has to agree with kSectorSize.
  Put16(&header[0x1E], 9);
  Put16(&header[0x20], 6);
  Put32(&header[0x2C], fatSectors);
  Put32(&header[0x30], dirSector);
  Put32(&header[0x38], kMiniStreamCutoff);
  Put32(&header[0x3C], kEndOfChain);
  Put32(&header[0x40], 0);
  Put32(&header[0x44], difatSectors ? firstDifat : kEndOfChain);
  Put32(&header[0x48], difatSectors);
  for (std::uint32_t i = 0; i < kHeaderDifatEntries; ++i) {
    // The list fills the header exactly: 0x4C + 4 * 109 = 512.
    Put32(&header[0x4C + 4 * i], i < fatSectors ? firstFat + i : kFreeSect);
  }
  sink_.WriteAt(0, header.data(), header.size());
}

}  // namespace automation
