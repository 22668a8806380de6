// Times the IFS image hashing, which reads /dev/hd0, against openssl over a
// file holding the same bytes, and records the dd bs=4 pipeline. Runs only
// inside the unit sandbox, where /dev/hd0 leads to /unit/dev/hd0 and /tmp is
// the unit's own.
//
//   scripts/unit-sandbox --unit DIR --bind BUILD -- lt_image_hash_bench [--quick]

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bench_files.h"
#include "collectors/image_hash.h"
#include "frame/util_log.h"
#include "harness.h"
#include "peer.h"
#include "unit_image.h"

namespace {

const char kImage[] = "/unit/dev/hd0";
const char kOutput[] = "/tmp/out";
const char kSameBytes[] = "/tmp/ifs2.bin";
const char kOpensslHash[] = "/tmp/openssl.hash";
const char kPipelineHash[] = "/tmp/pipeline.hash";
constexpr uint64_t kBlockSize = 512;
constexpr uint64_t kImageStart = kIFS2StartBlock * kBlockSize;
constexpr uint64_t kProvisioningArea = 1 << 20;

// The second IFS image spans the whole range; there is no first one, so the
// hashing reads exactly that range.
bool CraftImage(uint64_t range)
{
    unitsim::UnitImageOptions options;
    options.device_size = kImageStart + range + kProvisioningArea;
    options.ifs2.present = true;
    options.ifs2.stored_size = static_cast<uint32_t>(range);
    return unitsim::WriteUnitImage(kImage, options) == 0;
}

// The range's bytes in a file of their own, for openssl to read.
bool CopyRange(uint64_t range)
{
    int in = open(kImage, O_RDONLY);
    int out = open(kSameBytes, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::unique_ptr<char[]> bytes(new char[range]);
    const bool copied = in >= 0 && out >= 0 &&
                        pread(in, bytes.get(), range, kImageStart) == static_cast<ssize_t>(range) &&
                        write(out, bytes.get(), range) == static_cast<ssize_t>(range);
    close(in);
    return close(out) == 0 && copied;
}

// The digest of an openssl report, "SHA2-256(<name>)= <digest>".
std::string Digest(const std::string& path)
{
    char line[256] = {};
    FILE* file = fopen(path.c_str(), "r");
    if (file == nullptr)
        return "";
    const bool read = fgets(line, sizeof line, file) != nullptr;
    fclose(file);
    const char* digest = strstr(line, "= ");
    return read && digest != nullptr ? std::string(digest + 2, strcspn(digest + 2, "\n")) : "";
}

std::string OursPath()
{
    return std::string(kOutput) + "/IFS_2.hash";
}

// The pipeline takes seconds a run, so it runs fewer times.
void AddSides(uint64_t range, int repetitions, int pipeline_repetitions)
{
    auto warm_image = [] { return ltbench::WarmFile(kImage); };
    auto before_ours = [] {
        unlink(OursPath().c_str());
        return ltbench::WarmFile(kImage);
    };
    // Whether the digest came out right is checked once, after the runs.
    ltbench::AddSide("ifs-ours", repetitions, {before_ours, [] {
                                                   HashIFSImages(kOutput);
                                                   return true;
                                               }});
    ltbench::AddSide(
        "ifs-openssl", repetitions,
        {[] { return ltbench::WarmFile(kSameBytes); },
         [] {
             return ltbench::RunTool({"openssl", "dgst", "-sha256", kSameBytes}, kOpensslHash);
         }});
    char pipeline[256];
    snprintf(pipeline, sizeof pipeline,
             "dd if=/dev/hd0 skip=%llu bs=4 count=%llu 2>/dev/null | openssl dgst -sha256 > %s",
             static_cast<unsigned long long>(kImageStart / 4),
             static_cast<unsigned long long>(range / 4), kPipelineHash);
    const std::string command = pipeline;
    ltbench::AddSide("ifs-pipeline", pipeline_repetitions,
                     {warm_image, [command] { return ltbench::RunShell(command); }});
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ltbench::InUnitSandbox()) {
        fprintf(stderr, "lt_image_hash_bench: runs only inside scripts/unit-sandbox\n");
        return 2;
    }
    const bool quick = ltbench::TakeOption(&argc, argv, "--quick");
    const uint64_t range = (quick ? 8ull : 64ull) << 20;
    SetLogFileName("/tmp", "logtrawler.bench.log");
    if (mkdir(kOutput, 0755) != 0 || !CraftImage(range) || !CopyRange(range)) {
        fprintf(stderr, "lt_image_hash_bench: could not make the device image\n");
        return 1;
    }
    AddSides(range, quick ? 5 : 9, 1);

    const ltbench::Timings timings = ltbench::RunSides(argc, argv);

    const std::string expected = Digest(kOpensslHash);
    const std::string size = std::to_string(range >> 20) + " MiB";
    const bool same = !expected.empty() && Digest(OursPath()) == expected;
    ltbench::PrintPairRow(timings, "5 IFS hashing, " + size + " range (openssl dgst -sha256)",
                          "ifs-ours", "ifs-openssl", 1.1, same ? "" : "digest differs");
    const bool pipeline_same = Digest(kPipelineHash) == expected;
    ltbench::PrintRecordRow(
        timings, "5 IFS hashing, " + size + " range (dd bs=4 | openssl dgst -sha256)", "ifs-ours",
        "ifs-pipeline", pipeline_same ? "" : "pipeline digest differs");
    return 0;
}
