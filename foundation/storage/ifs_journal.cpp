#include "foundation/storage/ifs_journal.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "host/base/byte_order.h"

namespace {

constexpr std::uint32_t kHeaderMagic = 0x4C4E524A;
constexpr std::uint32_t kBlockMagic = 0x4B4C424A;
constexpr int kHeaderBytes = 20;
constexpr int kDescriptorHead = 16;

}  // namespace

// Eight bytes at a time, multiplied through, so that a torn or stale page
// fails it.
std::uint32_t IfsJournalChecksum(std::uint32_t seed, const std::uint8_t* p, std::size_t n) {
    std::uint64_t h = 0xcbf29ce484222325ull ^ (static_cast<std::uint64_t>(seed) << 32);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x100000001b3ull;
        h ^= h >> 29;
    }
    for (; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001b3ull;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h);
}

namespace {

std::uint32_t Checksum(std::uint32_t seed, const std::uint8_t* p, std::size_t n) {
    return IfsJournalChecksum(seed, p, n);
}

std::uint32_t ImageChecksum(std::uint32_t nonce, std::uint32_t page, const std::uint8_t* image,
                            int size) {
    return Checksum(nonce ^ (page * 0x9E3779B1u), image, static_cast<std::size_t>(size));
}

// Nonces differ from interval to interval and from run to run.
std::uint32_t NextNonce(std::uint32_t previous) {
    static std::uint32_t counter = 0;
    auto t =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::uint32_t n = previous * 2654435761u ^ static_cast<std::uint32_t>(t) ^
                      static_cast<std::uint32_t>(t >> 32) ^ (++counter * 0x85EBCA6Bu);
    return n == previous ? n + 1 : n;
}

void PutHeader(std::uint8_t* page, int page_size, std::uint32_t pages, std::uint32_t nonce) {
    std::memset(page, 0, static_cast<std::size_t>(page_size));
    le::Put32(page, kHeaderMagic);
    le::Put32(page + 4, static_cast<std::uint32_t>(page_size));
    le::Put32(page + 8, pages);
    le::Put32(page + 12, nonce);
    le::Put32(page + 16, Checksum(nonce, page, 16));
}

struct Header {
    int page_size = 0;
    std::uint32_t pages = 0;
    std::uint32_t nonce = 0;
};

// Reads and checks the header (its first bytes only, so that a journal of
// another page size is still recognised).
bool ReadHeader(const IfsFileDriver& d, IfsHandle h, Header* out) {
    std::uint8_t head[kHeaderBytes];
    if (d.ReadJournal(h, head, kHeaderBytes, 0) != 0) return false;
    const std::uint32_t nonce = le::Get32(head + 12);
    if (le::Get32(head) != kHeaderMagic || le::Get32(head + 16) != Checksum(nonce, head, 16))
        return false;
    const std::uint32_t size = le::Get32(head + 4);
    if (size < 64 || size > 32767) return false;
    out->page_size = static_cast<int>(size);
    out->pages = le::Get32(head + 8);
    out->nonce = nonce;
    return true;
}

// Checksum of a descriptor's words and pairs, its own checksum word taken as
// 0 (as when it was made).
std::uint32_t DescriptorChecksum(std::uint32_t nonce, std::uint8_t* desc, std::uint32_t k) {
    const std::uint32_t stored = le::Get32(desc + 12);
    le::Put32(desc + 12, 0);
    const std::uint32_t sum =
        Checksum(nonce, desc, kDescriptorHead + 8 * static_cast<std::size_t>(k));
    le::Put32(desc + 12, stored);
    return sum;
}

int MaxPerBlock(int page_size) {
    return (page_size - kDescriptorHead) / 8;
}

void SetBit(IfsJournal* j, std::vector<std::uint64_t>& bits, std::uint32_t n) {
    std::uint64_t& w = bits[(n - 1) / 64];
    const std::uint64_t bit = 1ull << ((n - 1) % 64);
    if (!(j->saved[(n - 1) / 64] & bit) && !(j->captured[(n - 1) / 64] & bit))
        j->touched.push_back(n);
    w |= bit;
}

std::int64_t PageOffset(std::uint32_t page, int page_size) {
    return static_cast<std::int64_t>(page - 1) * page_size;
}

bool WritePage(const IfsFileDriver& d, IfsJournal* j, const std::uint8_t* page, std::uint32_t at,
               int page_size) {
    return d.WriteJournal(j->handle, page, page_size, PageOffset(at, page_size)) == 0;
}

}  // namespace

IfsJournal* IfsJournalNew(const char* name, std::uint32_t pages) {
    auto* j = new (std::nothrow) IfsJournal;
    if (!j) return nullptr;
    j->store_name = name;
    j->synced_pages = pages;
    j->saved.assign((pages + 63) / 64 + 1, 0);
    j->captured.assign(j->saved.size(), 0);
    j->nonce = NextNonce(0);
    return j;
}

void IfsJournalFree(IfsJournal* j, const IfsFileDriver& d, bool remove) {
    if (!j) return;
    if (j->handle) {
        int ignored = 0;
        d.Close(j->handle, &ignored);
    }
    if (remove) d.RemoveJournal(j->store_name.c_str());
    delete j;
}

int IfsJournalArm(IfsJournal* j, const IfsFileDriver& d, int page_size) {
    if (j->armed) return 0;
    if (!j->handle) {
        j->handle = d.OpenJournal(j->store_name.c_str(), 1);
        if (!j->handle) return kIfsErrIo;
    }
    j->scratch.resize(static_cast<std::size_t>(page_size));
    j->nonce = NextNonce(j->nonce);
    PutHeader(j->scratch.data(), page_size, j->synced_pages, j->nonce);
    if (!WritePage(d, j, j->scratch.data(), 1, page_size) || d.Sync(j->handle) != 0)
        return kIfsErrIo;
    j->armed = true;
    j->next_page = 2;
    return 0;
}

void IfsJournalCapture(IfsJournal* j, std::uint32_t n, const std::uint8_t* page, int page_size) {
    SetBit(j, j->captured, n);
    j->pending_pages.push_back(n);
    j->pending.insert(j->pending.end(), page, page + page_size);
}

int IfsJournalSave(IfsJournal* j, const IfsFileDriver& d, IfsHandle file, int page_size,
                   std::uint32_t n) {
    const auto P = static_cast<std::size_t>(page_size);
    if (n != 0 && IfsJournalWants(j, n)) {
        // Changed without passing the cache's first-change hook: the file
        // still has its bytes of the sync point.
        j->scratch.resize(P);
        if (d.ReadPage(file, j->scratch.data(), n, page_size) != 0) return kIfsErrIo;
        IfsJournalCapture(j, n, j->scratch.data(), page_size);
    }
    if (j->pending_pages.empty()) return 0;
    if (IfsJournalArm(j, d, page_size) != 0) return kIfsErrIo;
    const std::size_t per_block = static_cast<std::size_t>(MaxPerBlock(page_size));
    std::vector<std::uint8_t> desc(P);
    for (std::size_t first = 0; first < j->pending_pages.size(); first += per_block) {
        const std::size_t k = std::min(j->pending_pages.size() - first, per_block);
        std::fill(desc.begin(), desc.end(), 0);
        le::Put32(desc.data(), kBlockMagic);
        le::Put32(desc.data() + 4, j->nonce);
        le::Put32(desc.data() + 8, static_cast<std::uint32_t>(k));
        const std::uint8_t* images = j->pending.data() + first * P;
        for (std::size_t i = 0; i < k; ++i) {
            const std::uint32_t page = j->pending_pages[first + i];
            le::Put32(desc.data() + kDescriptorHead + 8 * i, page);
            le::Put32(desc.data() + kDescriptorHead + 8 * i + 4,
                      ImageChecksum(j->nonce, page, images + i * P, page_size));
        }
        le::Put32(desc.data() + 12,
                  DescriptorChecksum(j->nonce, desc.data(), static_cast<std::uint32_t>(k)));
        if (!WritePage(d, j, desc.data(), j->next_page, page_size) ||
            d.WriteJournal(j->handle, images, static_cast<int>(k * P),
                           PageOffset(j->next_page + 1, page_size)) != 0)
            return kIfsErrIo;
        j->next_page += static_cast<std::uint32_t>(k + 1);
    }
    if (d.Sync(j->handle) != 0) return kIfsErrIo;
    for (std::uint32_t page : j->pending_pages) {
        SetBit(j, j->saved, page);
        j->captured[(page - 1) / 64] &= ~(1ull << ((page - 1) % 64));
    }
    j->pending_pages.clear();
    j->pending.clear();
    return 0;
}

int IfsJournalCommit(IfsJournal* j, const IfsFileDriver& d, int page_size, std::uint32_t pages) {
    if (j->handle) {
        const std::uint32_t old_nonce = j->nonce;
        j->scratch.resize(static_cast<std::size_t>(page_size));
        j->nonce = NextNonce(j->nonce);
        PutHeader(j->scratch.data(), page_size, pages, j->nonce);
        if (!WritePage(d, j, j->scratch.data(), 1, page_size) || d.Sync(j->handle) != 0) {
            // The header before goes back, so that rolling back keeps to the
            // sync point before this one.
            PutHeader(j->scratch.data(), page_size, j->synced_pages, old_nonce);
            WritePage(d, j, j->scratch.data(), 1, page_size);
            j->nonce = old_nonce;
            return kIfsErrIo;
        }
        // The next interval starts armed: its header is this one.
        j->armed = true;
        j->next_page = 2;
    }
    for (std::uint32_t n : j->touched) {
        j->saved[(n - 1) / 64] = 0;
        j->captured[(n - 1) / 64] = 0;
    }
    j->touched.clear();
    j->pending_pages.clear();
    j->pending.clear();
    j->synced_pages = pages;
    j->saved.resize((pages + 63) / 64 + 1, 0);
    j->captured.resize(j->saved.size(), 0);
    j->wrote = false;
    return 0;
}

namespace {

// A page image the journal holds: the page and the journal page it lies in.
struct Saved {
    std::uint32_t page;
    std::uint32_t at;
};

// Reads the blocks of the journal behind its header and checks them whole,
// changing nothing: the images that count, in the order they were saved, in
// *saved. The journal ends at the first block or image that does not check
// (it was never flushed, so nothing after it was written over). 0, or
// kIfsErrDamaged when a block that checks names a page that the sync point
// has not (*reason says so).
int ReadBlocks(const IfsFileDriver& d, IfsHandle h, const Header& head, std::vector<Saved>* saved,
               const char** reason) {
    const int P = head.page_size;
    std::vector<std::uint8_t> desc(static_cast<std::size_t>(P)), image(desc.size());
    for (std::uint32_t at = 2; d.ReadJournal(h, desc.data(), P, PageOffset(at, P)) == 0;) {
        const std::uint32_t k = le::Get32(desc.data() + 8);
        if (le::Get32(desc.data()) != kBlockMagic || le::Get32(desc.data() + 4) != head.nonce ||
            k < 1 || k > static_cast<std::uint32_t>(MaxPerBlock(P)) ||
            le::Get32(desc.data() + 12) != DescriptorChecksum(head.nonce, desc.data(), k))
            return 0;
        for (std::uint32_t i = 0; i < k; ++i) {
            const std::uint32_t n = le::Get32(desc.data() + kDescriptorHead + 8 * i);
            const std::uint32_t sum = le::Get32(desc.data() + kDescriptorHead + 8 * i + 4);
            if (n < 1 || n > head.pages) {
                *reason = "its journal names a page its last sync point does not have";
                return kIfsErrDamaged;
            }
            if (d.ReadJournal(h, image.data(), P, PageOffset(at + 1 + i, P)) != 0 ||
                ImageChecksum(head.nonce, n, image.data(), P) != sum)
                return 0;
            saved->push_back(Saved{n, at + 1 + i});
        }
        at += 1 + k;
    }
    return 0;
}

// Whether the file can be what the journal's sync point left: at least as
// many pages (the store only grows between sync points), and a first page,
// as the sync point had it, whose header counts exactly those pages.
bool FitsFile(const IfsFileDriver& d, IfsHandle h, IfsHandle file, const Header& head,
              const std::vector<Saved>& saved, const char** reason) {
    const int P = head.page_size;
    std::vector<std::uint8_t> page(static_cast<std::size_t>(P));
    const std::int64_t have = d.PageCount ? d.PageCount(file, P) : -1;
    // A length of no whole number of pages (a page cut short by a crash
    // past the sync point's end) says nothing: the last page must read.
    const bool long_enough = have >= 0 ? have >= static_cast<std::int64_t>(head.pages)
                                       : d.ReadPage(file, page.data(), head.pages, P) == 0;
    if (!long_enough) {
        *reason = "its journal names more pages than the file has";
        return false;
    }
    // Page 1 as of the sync point: the first image of it, else the file's.
    const auto first =
        std::find_if(saved.begin(), saved.end(), [](const Saved& s) { return s.page == 1; });
    const bool read = first != saved.end()
                          ? d.ReadJournal(h, page.data(), P, PageOffset(first->at, P)) == 0
                          : d.ReadPage(file, page.data(), 1, P) == 0;
    const std::uint32_t magic = read ? le::Get32(page.data()) : 0;
    if (!read || (magic != kIfsMagicData && magic != kIfsMagicPacked) ||
        le::Get32(page.data() + 4) != head.pages) {
        *reason = "its journal does not fit the file: the header at its sync point differs";
        return false;
    }
    return true;
}

}  // namespace

int IfsJournalRollBack(const IfsFileDriver& d, const char* name, IfsHandle file, int page_size,
                       const char** reason) {
    IfsHandle h = d.OpenJournal(name, 0);
    if (!h) return 0;
    int rc = 0;
    Header head;
    std::vector<Saved> saved;
    // The whole journal is checked against the file before anything is
    // changed: a journal that does not fit leaves the file as it is.
    if (!ReadHeader(d, h, &head)) {
        // No sound header: stale, nothing to roll back.
    } else if (head.page_size != page_size) {
        *reason = "its journal is of another page size";
        rc = kIfsErrDamaged;
    } else if (head.pages < 1) {
        *reason = "its journal names a sync point of no pages";
        rc = kIfsErrDamaged;
    } else if ((rc = ReadBlocks(d, h, head, &saved, reason)) == 0 &&
               !FitsFile(d, h, file, head, saved, reason)) {
        rc = kIfsErrDamaged;
    } else if (rc == 0) {
        // The first image of a page is its bytes at the sync point.
        std::stable_sort(saved.begin(), saved.end(),
                         [](const Saved& a, const Saved& b) { return a.page < b.page; });
        saved.erase(std::unique(saved.begin(), saved.end(),
                                [](const Saved& a, const Saved& b) { return a.page == b.page; }),
                    saved.end());
        const auto P = static_cast<std::size_t>(page_size);
        std::vector<std::uint8_t> image(P);
        for (const Saved& s : saved) {
            if (d.ReadJournal(h, image.data(), page_size, PageOffset(s.at, page_size)) != 0) {
                *reason = "its journal cannot be read back";
                rc = kIfsErrIo;
                break;
            }
            if (d.WritePage(file, image.data(), s.page, page_size) != 0) {
                *reason = "the pages its journal saved cannot be written back";
                rc = kIfsErrIo;
                break;
            }
        }
        if (rc == 0) {
            const std::int64_t have = d.PageCount ? d.PageCount(file, page_size) : -1;
            if ((have < 0 || have > static_cast<std::int64_t>(head.pages)) &&
                d.Truncate(file, head.pages, page_size) != 0) {
                *reason = "it cannot be cut back to its last sync point";
                rc = kIfsErrIo;
            } else if (d.Sync(file) != 0) {
                *reason = "it cannot be flushed after rolling back";
                rc = kIfsErrIo;
            }
        }
    }
    int ignored = 0;
    d.Close(h, &ignored);
    return rc;
}

int IfsJournalPageSize(const IfsFileDriver& d, const char* name) {
    if (!d.OpenJournal) return 0;
    IfsHandle h = d.OpenJournal(name, 0);
    if (!h) return 0;
    Header head;
    const int size = ReadHeader(d, h, &head) ? head.page_size : 0;
    int ignored = 0;
    d.Close(h, &ignored);
    return size;
}
