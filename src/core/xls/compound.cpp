// The OLE2 compound document around the workbook stream: a FAT file system
// in 512-byte sectors, with a mini stream of 64-byte sectors for small streams.
#include <cstdint>
#include <string>
#include <vector>

#include "core/util/error.h"
#include "core/xls/internal.h"

namespace kestro::xls::detail {

namespace {

// Writes and reads the compound document that wraps an Excel 97-2003 workbook stream.
// buildCompound lays out, in order, the stream's sectors (or, for a short stream, the mini stream
// container plus one mini FAT sector), then one directory sector, then the FAT and any DIFAT
// sectors, and puts the header in front of them. CompoundReader goes the other way: its
// constructor checks the header and loads the whole FAT, then workbookStream reads the directory,
// finds the stream and follows its regular or mini sector chain. Every chain walk keeps a
// seen-set, so a looping or out-of-range chain throws instead of running forever.
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr size_t kSectorSize = 512;
constexpr size_t kMiniSectorSize = 64;
constexpr size_t kMiniCutoff = 4096;
constexpr size_t kDirEntrySize = 128;
constexpr size_t kHeaderDifat = 109;
constexpr const char* kSignature = kCompoundSignature;

// All multi-byte fields are little-endian, which the header declares at offset 28.
void put16(std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint16_t get16(std::string_view s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}
uint32_t get32(std::string_view s, size_t at) {
    return static_cast<uint32_t>(get16(s, at)) | static_cast<uint32_t>(get16(s, at + 2)) << 16;
}

[[noreturn]] void fail(const std::string& what) { throw Error(kErrTypeMismatch, what); }

// Sectors after the header and their FAT, filled one chain at a time.
struct SectorWriter {
    std::string body;
    std::vector<uint32_t> fat;

    // Appends data as a run of consecutive sectors chained in the FAT and returns the first
    // sector's index. An empty input adds nothing and returns end of chain. The data is rounded up
    // to `unit`, then to whole 512-byte sectors: 100 bytes with unit 64 pads to 128, giving n = 1
    // sector and 412 zero bytes of fill.
    uint32_t addChain(std::string_view data, size_t unit = kSectorSize) {
        if (data.empty()) return kEndOfChain;
        size_t padded = (data.size() + unit - 1) / unit * unit;
        size_t n = (padded + kSectorSize - 1) / kSectorSize;
        auto first = static_cast<uint32_t>(fat.size());
        // Each sector points to the next index, and the last one ends the chain, so every chain
        // this writer makes is contiguous.
        for (size_t i = 0; i < n; ++i) fat.push_back(i + 1 < n ? first + static_cast<uint32_t>(i) + 1 : kEndOfChain);
        body.append(data);
        body.append(n * kSectorSize - data.size(), '\0');
        return first;
    }
};

// Builds one 128-byte directory entry with the name in UTF-16LE. The length field at 64 counts
// bytes including the terminator: "Workbook" gives (8 + 1) * 2 = 18. Both sibling links are set to
// none and only the child link is taken, so each entry is a single tree node.
std::string dirEntry(std::u16string_view name, uint8_t type, uint32_t child, uint32_t start, uint32_t size) {
    std::string e(kDirEntrySize, '\0');
    for (size_t i = 0; i < name.size(); ++i) put16(e, 2 * i, name[i]);
    put16(e, 64, static_cast<uint16_t>((name.size() + 1) * 2));
    e[66] = static_cast<char>(type);
    e[67] = 1;  // black: a one-node tree is trivially balanced
    put32(e, 68, kNoStream);
    put32(e, 72, kNoStream);
    put32(e, 76, child);
    put32(e, 116, start);
    put32(e, 120, size);
    return e;
}

// Padding entry with no links, so the four entries built below fill exactly one 512-byte sector.
std::string unusedDirEntry() {
    std::string e(kDirEntrySize, '\0');
    put32(e, 68, kNoStream);
    put32(e, 72, kNoStream);
    put32(e, 76, kNoStream);
    return e;
}

}  // namespace

std::string buildCompound(std::string_view workbookStream) {
    SectorWriter w;
    auto size = static_cast<uint32_t>(workbookStream.size());
    uint32_t streamStart = kEndOfChain, rootStart = kEndOfChain, rootSize = 0;
    uint32_t miniFatStart = kEndOfChain, miniFatSectors = 0;
    // Only a non-empty stream under the cutoff goes to the mini stream. An empty stream keeps
    // end-of-chain starts and no mini FAT.
    if (!workbookStream.empty() && workbookStream.size() < kMiniCutoff) {
        // At most 64 mini sectors: one mini FAT sector holds them all.
        size_t n = (workbookStream.size() + kMiniSectorSize - 1) / kMiniSectorSize;
        std::string miniFat(kSectorSize, '\xFF');
        // Chains the mini sectors 0..n-1 in order. The remaining slots stay 0xFF bytes, which read
        // as free.
        for (size_t i = 0; i < n; ++i) put32(miniFat, 4 * i, i + 1 < n ? static_cast<uint32_t>(i) + 1 : kEndOfChain);
        // The root entry owns the mini stream container. The workbook then starts at mini sector 0
        // (streamStart below), not at a regular sector.
        rootStart = w.addChain(workbookStream, kMiniSectorSize);
        rootSize = static_cast<uint32_t>(n * kMiniSectorSize);
        miniFatStart = w.addChain(miniFat);
        miniFatSectors = 1;
        streamStart = 0;
    } else {
        streamStart = w.addChain(workbookStream);
    }
    // Type 5 is the root and type 2 a stream. The root's child is entry 1, the Workbook entry.
    std::string dir = dirEntry(u"Root Entry", 5, 1, rootStart, rootSize) +
                      dirEntry(u"Workbook", 2, kNoStream, streamStart, size) + unusedDirEntry() + unusedDirEntry();
    uint32_t dirStart = w.addChain(dir);

    // The FAT has to map its own sectors and those of the DIFAT that lists it.
    const size_t perSector = kSectorSize / 4;
    size_t used = w.fat.size(), fatSectors = 0, difatSectors = 0;
    for (;;) {
        // Iterates to a fixed point, because adding FAT or DIFAT sectors adds FAT entries that may
        // need another FAT sector. Each FAT sector maps 128 sectors. FAT sectors beyond the 109
        // listed in the header need DIFAT sectors of 127 entries each. For example, used = 10
        // gives nf = 1 and nd = 0, and the next pass agrees.
        size_t nf = (used + fatSectors + difatSectors + perSector - 1) / perSector;
        size_t nd = nf > kHeaderDifat ? (nf - kHeaderDifat + perSector - 2) / (perSector - 1) : 0;
        if (nf == fatSectors && nd == difatSectors) break;
        fatSectors = nf;
        difatSectors = nd;
    }
    auto firstFat = static_cast<uint32_t>(used);
    auto firstDifat = static_cast<uint32_t>(used + fatSectors);
    // Fills the FAT out to whole sectors with free entries. The FAT sectors are marked as such,
    // and so are the DIFAT sectors, which follow them.
    w.fat.resize(fatSectors * perSector, kFreeSect);
    for (size_t i = 0; i < fatSectors; ++i) w.fat[firstFat + i] = kFatSect;
    for (size_t i = 0; i < difatSectors; ++i) w.fat[firstDifat + i] = kDifSect;
    std::string fatBytes(w.fat.size() * 4, '\0');
    for (size_t i = 0; i < w.fat.size(); ++i) put32(fatBytes, 4 * i, w.fat[i]);
    w.body += fatBytes;
    for (size_t d = 0; d < difatSectors; ++d) {
        std::string sec(kSectorSize, '\xFF');
        // The last 4 bytes of each DIFAT sector are reserved for the link to the next DIFAT
        // sector.
        for (size_t k = 0; k < perSector - 1; ++k) {
            size_t f = kHeaderDifat + d * (perSector - 1) + k;
            if (f < fatSectors) put32(sec, 4 * k, firstFat + static_cast<uint32_t>(f));
        }
        put32(sec, kSectorSize - 4, d + 1 < difatSectors ? firstDifat + static_cast<uint32_t>(d) + 1 : kEndOfChain);
        w.body += sec;
    }

    std::string h(kSectorSize, '\0');
    // Header fields follow the layout the reader checks: byte order, 2^9 sectors, 2^6 mini
    // sectors, and the 4096 cutoff at 56.
    h.replace(0, 8, kSignature, 8);
    put16(h, 24, 0x003E);  // minor version
    put16(h, 26, 0x0003);  // major version: 512-byte sectors
    put16(h, 28, 0xFFFE);  // little-endian
    put16(h, 30, 9);       // sector size 2^9
    put16(h, 32, 6);       // mini sector size 2^6
    put32(h, 44, static_cast<uint32_t>(fatSectors));
    put32(h, 48, dirStart);
    put32(h, 56, kMiniCutoff);
    put32(h, 60, miniFatStart);
    put32(h, 64, miniFatSectors);
    put32(h, 68, difatSectors ? firstDifat : kEndOfChain);
    put32(h, 72, static_cast<uint32_t>(difatSectors));
    // The first 109 FAT sector indices live in the header itself; unused slots are marked free.
    for (size_t i = 0; i < kHeaderDifat; ++i)
        put32(h, 76 + 4 * i, i < fatSectors ? firstFat + static_cast<uint32_t>(i) : kFreeSect);
    // Sector indices are counted from the first sector after the 512-byte header, which is why the
    // body follows h directly.
    return h + w.body;
}

namespace {

class CompoundReader {
public:
    // Checks run in an order that gives the most useful message: empty file, ZIP (xlsx) file,
    // signature, then header size and fields. Only 512-byte sectors with version 3 or 4096-byte
    // sectors with version 4 are accepted.
    explicit CompoundReader(std::string_view file) : file_(file) {
        if (file.empty()) fail("the file is empty");
        if (file.size() >= 4 && file.substr(0, 4) == std::string_view("PK\x03\x04", 4))
            fail("an Excel 2007 or later workbook (.xlsx), not an Excel 97-2003 one (.xls)");
        if (file.size() < 8 || file.substr(0, 8) != std::string_view(kSignature, 8))
            fail("not an Excel 97-2003 workbook (no compound document signature)");
        if (file.size() < kSectorSize) fail("truncated: shorter than a compound document header");
        uint16_t major = get16(file, 26), shift = get16(file, 30);
        if (get16(file, 28) != 0xFFFE) fail("compound document with an unknown byte order");
        if (!((major == 3 && shift == 9) || (major == 4 && shift == 12)))
            fail("compound document of unknown version " + std::to_string(major) + " (sector shift " +
                 std::to_string(shift) + ")");
        if (get16(file, 32) != 6 || get32(file, 56) != kMiniCutoff)
            fail("compound document with an unusual mini sector layout");
        major_ = major;
        ss_ = size_t{1} << shift;
        // The header takes one whole sector, so the file holds size / ss_ - 1 addressable sectors.
        // A file shorter than two sectors has none, and any sector lookup then throws.
        sectors_ = file.size() >= 2 * ss_ ? file.size() / ss_ - 1 : 0;
        readFat();
    }

    std::string workbookStream() {
        // The directory chain has no stored length, so it is read up to its end of chain.
        std::string dir = chain(get32(file_, 48), SIZE_MAX);
        size_t entries = dir.size() / kDirEntrySize;
        // Entry 0 must be the root (type 5). Its start and size describe the mini stream container
        // used below.
        if (entries == 0 || dir[66] != 5) fail("compound document without a root entry");
        size_t found = findStream(dir, entries);
        std::string_view e = std::string_view(dir).substr(found * kDirEntrySize, kDirEntrySize);
        uint64_t size = entrySize(e);
        uint32_t start = get32(e, 116);
        // Streams of 4096 bytes or more live in regular sectors. Smaller ones are carved out of
        // the root's container through the mini FAT.
        if (size >= kMiniCutoff) return chain(start, size);
        std::string_view root(dir.data(), kDirEntrySize);
        std::string container = chain(get32(root, 116), entrySize(root));
        std::string miniFat = chain(get32(file_, 60), SIZE_MAX);
        return miniChain(container, miniFat, start, size);
    }

private:
    std::string_view sector(uint32_t id) const {
        // Sector id lives at byte (id + 1) * ss_, past the header sector.
        if (id >= sectors_) fail("truncated: sector " + std::to_string(id) + " lies past the end of the file");
        return file_.substr((static_cast<size_t>(id) + 1) * ss_, ss_);
    }

    void readFat() {
        // Collects the FAT sector indices, first from the 109 header slots and then from the DIFAT
        // chain, stopping once the stated count is reached.
        uint32_t fatCount = get32(file_, 44);
        if (fatCount == 0 || fatCount > sectors_) fail("compound document with a bad FAT sector count");
        std::vector<uint32_t> ids;
        for (size_t i = 0; i < kHeaderDifat && ids.size() < fatCount; ++i) ids.push_back(get32(file_, 76 + 4 * i));
        // The DIFAT chain is walked at most its stated length, itself bounded
        // by the sectors in the file, so a looping chain ends.
        uint32_t next = get32(file_, 68), difatCount = get32(file_, 72);
        if (difatCount > sectors_) fail("compound document with a bad DIFAT sector count");
        for (uint32_t d = 0; d < difatCount && ids.size() < fatCount; ++d) {
            std::string_view sec = sector(next);
            // Each DIFAT sector holds ss_ / 4 - 1 indices. Its last word links to the next DIFAT
            // sector.
            for (size_t k = 0; k + 1 < ss_ / 4 && ids.size() < fatCount; ++k) ids.push_back(get32(sec, 4 * k));
            next = get32(sec, ss_ - 4);
        }
        if (ids.size() < fatCount) fail("compound document whose FAT sector list is short");
        fat_.reserve(ids.size() * (ss_ / 4));
        for (uint32_t id : ids) {
            std::string_view sec = sector(id);
            for (size_t k = 0; k < ss_ / 4; ++k) fat_.push_back(get32(sec, 4 * k));
        }
    }

    // The bytes of the chain from start, cut to size (SIZE_MAX: to its end).
    std::string chain(uint32_t start, uint64_t size) const {
        std::string out;
        if (size != SIZE_MAX) {
            // Rejects a stated size larger than the file before reserving memory for it.
            if (size > file_.size()) fail("compound document stream larger than the file");
            out.reserve(size);
        }
        std::vector<bool> seen(sectors_);
        uint32_t id = start;
        while (out.size() < size) {
            if (id == kEndOfChain) {
                if (size == SIZE_MAX) break;
                fail("truncated: a compound document stream ends early");
            }
            // Any special marker other than end of chain (free, FAT, DIFAT) in a chain is an
            // error.
            if (id > kMaxRegSect) fail("compound document with a broken sector chain");
            // sector() runs before seen[] is indexed, so an id past the file throws before it can
            // index out of range.
            std::string_view sec = sector(id);
            if (seen[id]) fail("compound document whose sector chain loops");
            seen[id] = true;
            out.append(sec);
            if (id >= fat_.size()) fail("compound document sector " + std::to_string(id) + " outside the FAT");
            id = fat_[id];
        }
        // Whole sectors are appended, so the last one is trimmed to the stated size.
        if (out.size() > size) out.resize(size);
        return out;
    }

    std::string miniChain(const std::string& container, const std::string& miniFat, uint32_t start,
                          uint64_t size) const {
        std::string out;
        // Mini sector ids index 64-byte slices of the container. Ids past the container throw, as
        // does a mini FAT too short for the id.
        size_t count = container.size() / kMiniSectorSize;
        std::vector<bool> seen(count);
        uint32_t id = start;
        while (out.size() < size) {
            if (id >= count) fail("compound document mini stream chain out of range");
            if (seen[id]) fail("compound document whose mini sector chain loops");
            seen[id] = true;
            out.append(container, static_cast<size_t>(id) * kMiniSectorSize, kMiniSectorSize);
            if (4 * static_cast<size_t>(id) + 4 > miniFat.size())
                fail("compound document mini sector outside the mini FAT");
            id = get32(miniFat, 4 * static_cast<size_t>(id));
        }
        // Drops the tail of the last 64-byte mini sector.
        out.resize(size);
        return out;
    }

    uint64_t entrySize(std::string_view e) const {
        // Version 3 writers may leave garbage in the high half.
        uint64_t size = get32(e, 120);
        // Only version 4 files take the upper 32 bits of the size at offset 124.
        if (major_ == 4) size |= static_cast<uint64_t>(get32(e, 124)) << 32;
        return size;
    }

    // The top-level stream named Workbook, else Book; found by walking the
    // root's sibling tree with every entry visited at most once.
    size_t findStream(std::string_view dir, size_t entries) const {
        // Entry names compare without regard to case; `upper` is in capitals.
        auto nameIs = [&](size_t i, std::u16string_view upper) {
            // The stored length is in bytes and includes the terminator, so "BOOK" matches only an
            // entry of length 10.
            size_t len = get16(dir, i * kDirEntrySize + 64);
            if (len != (upper.size() + 1) * 2) return false;
            for (size_t k = 0; k < upper.size(); ++k) {
                char16_t c = get16(dir, i * kDirEntrySize + 2 * k);
                // Only ASCII a-z are folded to upper case.
                if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
                if (c != upper[k]) return false;
            }
            return true;
        };
        size_t workbook = SIZE_MAX, book = SIZE_MAX;
        std::vector<bool> seen(entries);
        // A depth-first walk over the left and right sibling links, starting from the root's
        // child. Descendants of storages are not visited. An index seen twice or beyond the
        // directory throws.
        std::vector<uint32_t> todo{get32(dir, 76)};
        while (!todo.empty()) {
            uint32_t i = todo.back();
            todo.pop_back();
            if (i == kNoStream) continue;
            if (i >= entries || seen[i]) fail("compound document with a broken directory");
            seen[i] = true;
            // Only stream entries (type 2) count. If both names occur, Workbook is returned ahead
            // of Book.
            if (dir[i * kDirEntrySize + 66] == 2) {
                if (nameIs(i, u"WORKBOOK")) workbook = i;
                if (nameIs(i, u"BOOK")) book = i;
            }
            todo.push_back(get32(dir, i * kDirEntrySize + 68));
            todo.push_back(get32(dir, i * kDirEntrySize + 72));
        }
        if (workbook != SIZE_MAX) return workbook;
        if (book != SIZE_MAX) return book;
        fail("a compound document without a Workbook stream (not an Excel workbook)");
    }

    std::string_view file_;
    uint16_t major_ = 3;
    size_t ss_ = kSectorSize;
    size_t sectors_ = 0;
    std::vector<uint32_t> fat_;
};

}  // namespace

std::string readCompoundStream(std::string_view file) { return CompoundReader(file).workbookStream(); }

}  // namespace kestro::xls::detail
