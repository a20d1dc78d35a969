// The replay program of a fuzz target, for builds without a fuzzing engine: runs the target on
// every file of the directories and files named on the command line, then on a fixed number of
// pseudo-random mutations of those files (bit flips, interesting bytes, truncations, insertions,
// deletions, repeated and spliced stretches). The mutations come from a fixed seed, so a run is
// the same every time and a failure is found again by running the program again; the input that
// failed is written to the file named by --failing before each
// call when --failing is given, so that it survives a crash (ctest gives it).
//
//   <name>_replay [--mutations=N] [--seed=S] [--failing=PATH] [--max-size=BYTES] PATH...
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

// splitmix64: small, fast and the same on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 .. bound - 1; bound must be positive.
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }

private:
    std::uint64_t state_;
};

// Bytes that parsers of pages, addresses, headers and counted records treat specially.
constexpr std::uint8_t Interesting[] = {0x00, 0x01, 0x1A, 0x7F, 0x80, 0xFF, '<', '>', '"', '\'',
                                        '=',  '/',  '.',  ':',  ';',  '?',  '#', '@', '%', ' ',
                                        '\r', '\n', '\t', '!',  '-',  'A',  'z', '0', '9'};

void mutateOnce(Bytes& bytes, const std::vector<Bytes>& seeds, Random& random, std::size_t maxSize) {
    switch (random.below(9)) {
        case 0:  // flip one bit
            if (!bytes.empty())
                bytes[random.below(bytes.size())] ^= static_cast<std::uint8_t>(1u << random.below(8));
            break;
        case 1:  // set one byte to a special one
            if (!bytes.empty())
                bytes[random.below(bytes.size())] = Interesting[random.below(std::size(Interesting))];
            break;
        case 2:  // a random byte
            if (!bytes.empty()) bytes[random.below(bytes.size())] = static_cast<std::uint8_t>(random.next());
            break;
        case 3:  // cut the end off
            if (!bytes.empty()) bytes.resize(random.below(bytes.size()));
            break;
        case 4: {  // insert a few bytes
            std::size_t at = random.below(bytes.size() + 1);
            std::size_t count = 1 + random.below(4);
            for (std::size_t i = 0; i < count; ++i)
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             random.below(2) ? Interesting[random.below(std::size(Interesting))]
                                             : static_cast<std::uint8_t>(random.next()));
            break;
        }
        case 5:  // delete a stretch
            if (!bytes.empty()) {
                std::size_t at = random.below(bytes.size());
                std::size_t count = 1 + random.below(std::min<std::size_t>(bytes.size() - at, 16));
                bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
            }
            break;
        case 6:  // repeat a stretch, sometimes many times (long texts, counts past their limits)
            if (!bytes.empty()) {
                std::size_t at = random.below(bytes.size());
                std::size_t count = 1 + random.below(std::min<std::size_t>(bytes.size() - at, 64));
                std::size_t times = random.below(4) == 0 ? 1 + random.below(200) : 1;
                Bytes stretch(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
                for (std::size_t i = 0; i < times && bytes.size() + stretch.size() <= maxSize; ++i)
                    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), stretch.begin(),
                                 stretch.end());
            }
            break;
        case 7: {  // splice in a piece of another seed
            const Bytes& other = seeds[random.below(seeds.size())];
            if (!other.empty()) {
                std::size_t from = random.below(other.size());
                std::size_t count = 1 + random.below(other.size() - from);
                std::size_t at = random.below(bytes.size() + 1);
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             other.begin() + static_cast<std::ptrdiff_t>(from),
                             other.begin() + static_cast<std::ptrdiff_t>(from + count));
            }
            break;
        }
        default:  // a little-endian 16-bit count (the record formats' lists and texts) made extreme
            if (bytes.size() >= 2) {
                static constexpr std::uint16_t Counts[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 255, 256};
                std::size_t at = random.below(bytes.size() - 1);
                std::uint16_t value = Counts[random.below(std::size(Counts))];
                bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
                bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
            }
            break;
    }
    if (bytes.size() > maxSize) bytes.resize(maxSize);
}

bool readFile(const std::filesystem::path& path, Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes.clear();
    std::uint8_t buffer[8192];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool optionValue(std::string_view argument, std::string_view name, std::string& value) {
    if (argument.substr(0, name.size()) != name) return false;
    value = std::string(argument.substr(name.size()));
    return true;
}

class Runner {
public:
    explicit Runner(std::string failingPath) : failingPath_(std::move(failingPath)) {}

    void run(const Bytes& bytes) {
        // Kept on disk before the call, so that a crash leaves the input behind.
        if (!failingPath_.empty()) {
            if (std::FILE* f = std::fopen(failingPath_.c_str(), "wb")) {
                if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
                std::fclose(f);
            }
        }
        // A copy of exactly the input's size, so that a read past its end is seen by the sanitizer.
        std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.size() ? bytes.size() : 1]);
        if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
        LLVMFuzzerTestOneInput(copy.get(), bytes.size());
        ++runs_;
    }

    void done() const {
        if (!failingPath_.empty()) std::remove(failingPath_.c_str());
    }
    long runs() const { return runs_; }

private:
    std::string failingPath_;
    long runs_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    long mutations = 2000;
    std::uint64_t seed = 0xA7E5;
    std::size_t maxSize = 64 * 1024;
    std::string failing;
    std::vector<std::filesystem::path> files;

    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        std::string value;
        if (optionValue(argument, "--mutations=", value)) {
            mutations = std::strtol(value.c_str(), nullptr, 10);
        } else if (optionValue(argument, "--seed=", value)) {
            seed = std::strtoull(value.c_str(), nullptr, 0);
        } else if (optionValue(argument, "--max-size=", value)) {
            maxSize = static_cast<std::size_t>(std::strtoull(value.c_str(), nullptr, 10));
        } else if (optionValue(argument, "--failing=", value)) {
            failing = value;
        } else if (argument.substr(0, 2) == "--") {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        } else {
            std::error_code ec;
            std::filesystem::path path(argv[i]);
            if (std::filesystem::is_directory(path, ec)) {
                for (const auto& item : std::filesystem::directory_iterator(path, ec))
                    if (item.is_regular_file(ec)) files.push_back(item.path());
            } else if (std::filesystem::is_regular_file(path, ec)) {
                files.push_back(path);
            } else {
                std::fprintf(stderr, "no such file or directory: %s\n", argv[i]);
                return 2;
            }
        }
    }
    // Directory order differs between file systems; sorted, the mutations are the same everywhere.
    std::sort(files.begin(), files.end());

    std::vector<Bytes> seeds;
    for (const auto& path : files) {
        Bytes bytes;
        if (!readFile(path, bytes)) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 2;
        }
        seeds.push_back(std::move(bytes));
    }
    if (seeds.empty()) seeds.emplace_back();

    const auto start = std::chrono::steady_clock::now();
    Runner runner(failing);
    for (const Bytes& bytes : seeds) runner.run(bytes);

    Random random(seed);
    Bytes current;
    for (long i = 0; i < mutations; ++i) {
        // Mostly a fresh seed, sometimes the last mutant again, so that changes pile up.
        if (i == 0 || random.below(4) != 0) current = seeds[static_cast<std::size_t>(i) % seeds.size()];
        std::size_t steps = 1 + random.below(4);
        for (std::size_t s = 0; s < steps; ++s) mutateOnce(current, seeds, random, maxSize);
        runner.run(current);
    }
    runner.done();

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld inputs (%zu files, %ld mutations) in %.2f s\n", runner.runs(), files.size(), mutations,
                seconds);
    return 0;
}
