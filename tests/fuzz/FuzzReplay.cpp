// The main of a fuzz target when libFuzzer is not linked: replays every
// file it is given (folders are read file by file), and with --for-seconds=N
// keeps mutating those inputs for N seconds. Meant to run under the
// sanitizer build, which turns any memory fault into a report.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Runs a fuzz target without libFuzzer by loading the named files into a corpus and passing each
// one, unchanged, to the target. If a time was given, it then feeds the target mutated copies of
// corpus entries until the clock runs out. Both phases go through run(), which leaves the bytes in
// a global so that the sanitizer's death callback can still write them to disk. The callback must
// therefore be installed before the first input runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Weak, so the program also links without a sanitizer runtime; the address is then null, and main
// tests it before calling.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

// Global because the death callback takes no arguments and has no other way to reach the input
// being run.
std::vector<uint8_t> current;

// Keeps the input that brought the target down, for replaying it.
void saveCurrentInput()
{
    // The path is relative to the working directory, and an earlier fuzz-crash-input there is
    // overwritten.
    std::ofstream("fuzz-crash-input", std::ios::binary).write(reinterpret_cast<const char *>(current.data()),
                                                                std::streamsize(current.size()));
    std::fprintf(stderr, "The failing input was written to ./fuzz-crash-input\n");
}

void run(const std::vector<uint8_t> &input)
{
    // The copy comes before the call, since nothing after a fatal fault in the target would run.
    current = input;
    LLVMFuzzerTestOneInput(current.data(), current.size());
}

// Stream buffer iterators take the bytes as they are, without skipping whitespace. A file that
// cannot be opened yields an empty input.
std::vector<uint8_t> readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes the input by value, so the corpus entry it came from stays unchanged. The corpus must not
// be empty, because the splice step takes a remainder by its size.
std::vector<uint8_t> mutate(std::vector<uint8_t> input, const std::vector<std::vector<uint8_t>> &corpus, std::mt19937_64 &random)
{
    static const char *tokens[] = {"\0", "\n", "\r\n", "```", "<<<<<<< SEARCH", "=======", ">>>>>>> REPLACE",
                                   "data: ", "{", "}", "\"", "url(", ")", "/", "..", "\\", "<", ">", "</", "%00",
                                   "\xff", "\xc3", "\xe2\x80\xae", ":", "file:", "[DONE]"};
    const int steps = 1 + int(random() % 8);
    for (int i = 0; i < steps; ++i) {
        // The extra one lets an insertion land at the very end: with 10 bytes, at ranges from 0 to
        // 10.
        const size_t at = input.empty() ? 0 : random() % (input.size() + 1);
        switch (random() % 6) {
        // Changes a single bit of the chosen byte: 0x41 with bit 1 flipped becomes 0x43.
        case 0: // flip a byte
            if (!input.empty())
                input[random() % input.size()] ^= uint8_t(1u << (random() % 8));
            break;
        case 1: // insert a random byte
            input.insert(input.begin() + long(at), uint8_t(random()));
            break;
        case 2: { // delete a range
            if (input.empty())
                break;
            const size_t from = random() % input.size();
            // Clamped to what is left: in 10 bytes, from 7 with a drawn length of 16 erases only
            // the last 3.
            const size_t length = std::min(input.size() - from, size_t(1 + random() % 16));
            input.erase(input.begin() + long(from), input.begin() + long(from + length));
            break;
        }
        case 3: { // insert a token of the formats
            const char *token = tokens[random() % std::size(tokens)];
            // strlen would give 0 for the NUL token, so its length is set to 1 by hand.
            const size_t length = token[0] == '\0' ? 1 : std::strlen(token);
            input.insert(input.begin() + long(at), token, token + length);
            break;
        }
        case 4: { // copy a range of itself elsewhere
            if (input.empty() || input.size() > 65536)
                break;
            const size_t from = random() % input.size();
            const size_t length = std::min(input.size() - from, size_t(1 + random() % 64));
            // Copied out first, because a vector must not be given a range of itself to insert.
            const std::vector<uint8_t> piece(input.begin() + long(from), input.begin() + long(from + length));
            input.insert(input.begin() + long(std::min(at, input.size())), piece.begin(), piece.end());
            break;
        }
        case 5: { // splice in part of another input
            const std::vector<uint8_t> &other = corpus[random() % corpus.size()];
            if (other.empty())
                break;
            const size_t from = random() % other.size();
            const size_t length = std::min(other.size() - from, size_t(1 + random() % 256));
            input.insert(input.begin() + long(at), other.begin() + long(from), other.begin() + long(from + length));
            break;
        }
        }
    }
    // Caps the result at 1,048,576 bytes, once all steps are done.
    if (input.size() > 1 << 20)
        input.resize(1 << 20);
    return input;
}

} // namespace

int main(int argc, char **argv)
{
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(saveCurrentInput);
    double seconds = 0;
    std::vector<std::vector<uint8_t>> corpus;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--for-seconds=", 0) == 0) {
            // 14 is the length of the option's prefix, so "--for-seconds=2.5" leaves "2.5".
            seconds = std::stod(argument.substr(14));
            continue;
        }
        const std::filesystem::path path(argument);
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> files;
            for (const auto &entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            }
            // Directory iteration has no defined order; sorting makes the replay order repeatable.
            std::sort(files.begin(), files.end());
            for (const auto &file : files)
                corpus.push_back(readFile(file));
        } else if (std::filesystem::is_regular_file(path)) {
            corpus.push_back(readFile(path));
        } else {
            std::fprintf(stderr, "No such input: %s\n", argument.c_str());
            return 2;
        }
    }
    // Also reached when the given folders hold no regular files. The mutation loop relies on this
    // check for its remainder by the corpus size.
    if (corpus.empty()) {
        std::fprintf(stderr, "Usage: %s [--for-seconds=N] FILE|FOLDER...\n", argv[0]);
        return 2;
    }
    for (const auto &input : corpus)
        run(input);
    std::printf("Replayed %zu inputs\n", corpus.size());
    if (seconds <= 0)
        return 0;

    std::mt19937_64 random(std::random_device{}());
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    unsigned long long executions = 0;
    while (std::chrono::steady_clock::now() < end) {
        // The clock is read once per 64 runs, so the last batch may end a little past the
        // deadline.
        for (int i = 0; i < 64; ++i, ++executions)
            run(mutate(corpus[random() % corpus.size()], corpus, random));
    }
    std::printf("Ran %llu mutated inputs in %.0f s without a fault\n", executions, seconds);
    return 0;
}
