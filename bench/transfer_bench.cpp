// Times the transfer engine's routines against the tools a user would run
// instead: the whole copy against cp and sync, the folder mirror against
// rsync, the file CRC against cat, the copy of a new tree against cp -a and
// rsync -a with sync. Everything happens under the folder given
// with --data; the routines take their paths as arguments.
//
//   lt_transfer_bench --data DIR [--quick] [--variants] [Google Benchmark options]
//
// --variants adds, for the record, other ways of moving the bytes of the
// whole copy and the CRC, and rsync followed by sync for the grown tree.

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "bench_files.h"
#include "frame/util_log.h"
#include "harness.h"
#include "new_tree_bench.h"
#include "peer.h"
#include "transfer/file_copy.h"
#include "tree_bench.h"
#include "variants.h"

namespace {

using ltbench::AddSide;

struct Sizes {
    uint64_t file;  // the whole copy's and the CRC's file
    int copy_repetitions;
    int repetitions;
    ltbench::TreeSizes trees;
    ltbench::NewTreeSizes new_trees;
};

const Sizes kFull = {1ull << 30, 7, 9, {10000, {1000, 10000, 100000}, 9, false, false},
                     {10000, 200, 5}};
const Sizes kQuick = {64ull << 20, 3, 5, {2000, {1000, 2000, 10000}, 5, false, false},
                      {2000, 20, 3}};

std::string SizeText(uint64_t bytes)
{
    return bytes >= (1ull << 30) ? std::to_string(bytes >> 30) + " GiB"
                                 : std::to_string(bytes >> 20) + " MiB";
}

void AddWholeCopy(const std::string& source, const std::string& data, int repetitions)
{
    const std::string ours = data + "/copy.ours", peer = data + "/copy.cp";
    AddSide("copy-ours", repetitions,
            {[=] { return ltbench::SettleForCopy(source, ours); },
             [=] { return DebugUtilCopyFile(source.c_str(), ours.c_str()) == 0; }},
            ltbench::Group::kLargeWrites);
    AddSide("copy-cp", repetitions,
            {[=] { return ltbench::SettleForCopy(source, peer); },
             [=] {
                 return ltbench::RunTool({"cp", source, peer}) && ltbench::RunTool({"sync"});
             }},
            ltbench::Group::kLargeWrites);
}

void AddCrc(const std::string& source, int repetitions)
{
    auto warm = [source] { return ltbench::WarmFile(source); };
    AddSide("crc-ours", repetitions, {warm, [source] {
                                          uint32_t crc = 0;
                                          return GetFileCRC(source.c_str(), crc) == 0;
                                      }});
    AddSide("crc-cat", repetitions, {warm, [source] { return ltbench::RunTool({"cat", source}); }});
}

// Whether GetFileCRC gives the complement of zlib's CRC-32 of the file.
bool CrcAgreesWithZlib(const std::string& path)
{
    uint32_t ours = 0;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr || GetFileCRC(path.c_str(), ours) != 0) {
        if (file != nullptr)
            fclose(file);
        return false;
    }
    static unsigned char chunk[1 << 20];
    uLong reference = crc32(0, nullptr, 0);
    while (size_t got = fread(chunk, 1, sizeof chunk, file))
        reference = crc32(reference, chunk, static_cast<uInt>(got));
    fclose(file);
    return ours == static_cast<uint32_t>(~reference);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string data = ltbench::TakeValue(&argc, argv, "--data");
    const bool quick = ltbench::TakeOption(&argc, argv, "--quick");
    const bool variants = ltbench::TakeOption(&argc, argv, "--variants");
    if (data.empty()) {
        fprintf(stderr, "usage: %s --data DIR [--quick] [--variants] [benchmark options]\n",
                argv[0]);
        return 2;
    }
    Sizes sizes = quick ? kQuick : kFull;
    sizes.trees.dropped_caches = ltbench::CanDropCaches();
    sizes.trees.variants = variants;
    // Failure lines of the routines go to a log of their own, not into the table.
    SetLogFileName(data.c_str(), "logtrawler.bench.log");

    const std::string source = data + "/big.bin";
    if (!ltbench::WritePatternFile(source, sizes.file, 1) ||
        !ltbench::AddTreeCases(data, sizes.trees) ||
        !ltbench::AddNewTreeCases(data, sizes.new_trees)) {
        fprintf(stderr, "lt_transfer_bench: could not make the data under %s\n", data.c_str());
        return 1;
    }
    AddWholeCopy(source, data, sizes.copy_repetitions);
    AddCrc(source, sizes.repetitions);
    if (variants) {
        ltbench::AddCopyVariants(source, data, sizes.copy_repetitions);
        ltbench::AddCrcVariants(source, sizes.repetitions);
    }

    const ltbench::Timings timings = ltbench::RunSides(argc, argv);

    const std::string size = SizeText(sizes.file);
    const bool copied = ltbench::SameFile(source, data + "/copy.ours");
    ltbench::PrintPairRow(timings, "1 whole copy, " + size + " (cp + sync)", "copy-ours", "copy-cp",
                          1.05, copied ? "" : "copy differs");
    if (variants)
        ltbench::PrintCopyVariantRows(timings, size);
    ltbench::PrintTreeRows(timings, data, sizes.trees);
    ltbench::PrintPairRow(timings, "4 CRC of a cached " + size + " file (cat > /dev/null)",
                          "crc-ours", "crc-cat", 1.25,
                          CrcAgreesWithZlib(source) ? "" : "CRC differs from zlib's");
    if (variants)
        ltbench::PrintCrcVariantRows(timings, size);
    ltbench::PrintNewTreeRows(timings, data, sizes.new_trees);
    return 0;
}
