// Memory per row of the signature cache's "TF" indexes: the unique 128-bit file key and the
// non-unique content hash, for 200,000 rows (a first scan of a tree of 200,000 small files).
// Prints bytes per row three ways: what the trees ask of their heap, what the heap takes from
// the system (its upstream), and the anonymous memory the process gained (what the user pays:
// it counts the huge pages the heap's large blocks are mapped with). The same again through a
// real table: rows inserted the way a scan stores them (sorted slices of 256 keys, one write
// lock per slice), then the table closed and opened again (the indexes built at once).
//   bench_dblite_memory [rows]
#include "database/DBLite.h"
#include "database/DBLiteDesc.h"
#include "platform/HugePageResource.h"

#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory_resource>
#include <random>
#include <vector>

namespace {

struct RowKeys {
    TDBLiteKey128 FileKey;
    uint64_t Hash2;
};

// A quarter of the rows repeat an earlier content hash (copies of a file), the rest are new.
std::vector<RowKeys> MakeRows(size_t n) {
    std::mt19937_64 rng(42);
    std::vector<RowKeys> rows(n);
    for (size_t i = 0; i < n; ++i) {
        rows[i].FileKey = {rng(), rng()};
        rows[i].Hash2 = (i > 0 && rng() % 4 == 0) ? rows[rng() % i].Hash2 : rng();
    }
    return rows;
}

long StatusKiB(const char *field) {
    long value = 0;
    if (FILE *f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        const size_t len = std::strlen(field);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, field, len) == 0) value = std::strtol(line + len, nullptr, 10);
        std::fclose(f);
    }
    return value;
}

size_t MallocUsed() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Counts the bytes held through it.
class CountingResource final : public std::pmr::memory_resource {
public:
    explicit CountingResource(std::pmr::memory_resource *up) : up_(up) {}
    size_t Held = 0, Peak = 0, Calls = 0;

private:
    void *do_allocate(size_t bytes, size_t align) override {
        void *p = up_->allocate(bytes, align);
        Held += bytes;
        Peak = std::max(Peak, Held);
        ++Calls;
        return p;
    }
    void do_deallocate(void *p, size_t bytes, size_t align) override {
        up_->deallocate(p, bytes, align);
        Held -= bytes;
    }
    bool do_is_equal(const std::pmr::memory_resource &o) const noexcept override {
        return this == &o;
    }
    std::pmr::memory_resource *up_;
};

// The scan's order: rows stored in slices of 256, each sorted by file key.
std::vector<size_t> ScanOrder(const std::vector<RowKeys> &rows) {
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (size_t at = 0; at < order.size(); at += 256) {
        const auto end = order.begin() + ptrdiff_t(std::min(order.size(), at + 256));
        std::sort(order.begin() + ptrdiff_t(at), end,
                  [&](size_t a, size_t b) { return rows[a].FileKey < rows[b].FileKey; });
    }
    return order;
}

// A negative figure was not measured for that line.
void Print(const char *what, double rows, double asked, double held, double mallocUsed,
           double anon) {
    auto figure = [&](const char *name, double bytes) {
        if (bytes < 0)
            std::printf("  %s      -     ", name);
        else
            std::printf("  %s %6.1f B/row", name, bytes / rows);
    };
    std::printf("%-26s", what);
    figure("asked", asked);
    figure("heap", held);
    figure("malloc", mallocUsed);
    figure("anon", anon);
    std::printf("\n");
}

// The keys in the leaves against the leaves' room.
template <class Tree>
double LeafFill(const Tree &tree) {
    auto *n = tree.Root();
    if (!n) return 0;
    while (!n->IsLeaf) n = n->Child(0);
    double keys = 0, leaves = 0;
    for (; n; n = n->NextLeaf) {
        keys += n->Count;
        ++leaves;
    }
    return 100.0 * keys / (leaves * Tree::kMaxKeys);
}

void Indexes(const std::vector<RowKeys> &rows) {
    const long anon0 = StatusKiB("RssAnon:");
    const size_t malloc0 = MallocUsed();
    CountingResource upstream(platform::HugePageResource());
    {
        std::pmr::unsynchronized_pool_resource pool(&upstream);
        CountingResource asked(&pool);
        TDBLiteBTree<TDBLiteKey128> fileKeys(true, &asked);
        TDBLiteBTree<uint64_t> hashes(false, &asked);
        uint64_t id = 608;
        for (size_t i : ScanOrder(rows)) {
            fileKeys.InsertKey(rows[i].FileKey, id);
            hashes.InsertKey(rows[i].Hash2, id);
            id += 136;
        }
        const double n = double(rows.size());
        Print("indexes, rows one by one", n, double(asked.Held), double(upstream.Held),
              double(MallocUsed() - malloc0), double(StatusKiB("RssAnon:") - anon0) * 1024);
        std::printf("  leaves full: file key %.1f%%, content hash %.1f%% (%llu keys)\n",
                    LeafFill(fileKeys), LeafFill(hashes), (unsigned long long)hashes.KeyCount());
    }
}

void Table(const std::vector<RowKeys> &rows) {
    QTemporaryDir dir;
    const long anon0 = StatusKiB("RssAnon:");
    const size_t malloc0 = MallocUsed();
    auto t = MakeCacheTable(dir.path(), "TF");
    t->CreateTable(true);
    t->OpenTable(2);
    uint8_t row[120] = {};
    const std::vector<size_t> order = ScanOrder(rows);
    for (size_t at = 0; at < order.size(); at += 256) {
        t->BeginWrite();
        for (size_t k = at; k < std::min(order.size(), at + 256); ++k) {
            const RowKeys &r = rows[order[k]];
            std::memcpy(row, &r.FileKey.Lo, 8);
            std::memcpy(row + 8, &r.FileKey.Hi, 8);
            std::memcpy(row + 40, &r.Hash2, 8);
            t->InsertRow(row, 0, false);
        }
        t->EndWrite();
    }
    const double n = double(rows.size());
    Print("table, rows inserted", n, -1, -1, double(MallocUsed() - malloc0),
          double(StatusKiB("RssAnon:") - anon0) * 1024);
    t->CloseTable();
    t.reset();
    malloc_trim(0);
    const long anon1 = StatusKiB("RssAnon:");
    const size_t malloc1 = MallocUsed();
    t = MakeCacheTable(dir.path(), "TF");
    t->OpenTable(2);
    Print("table, opened again", n, -1, -1, double(MallocUsed() - malloc1),
          double(StatusKiB("RssAnon:") - anon1) * 1024);
    t->CloseTable();
}

} // namespace

int main(int argc, char **argv) {
    const size_t n = argc > 1 ? size_t(std::strtoull(argv[1], nullptr, 10)) : 200000;
    const std::vector<RowKeys> rows = MakeRows(n);
    const char *only = std::getenv("QB_BENCH_ONLY");
    if (!only || std::strcmp(only, "index") == 0) Indexes(rows);
    if (!only || std::strcmp(only, "table") == 0) Table(rows);
    return 0;
}
