// Counts the video chunks of an AVI file for the benchmark (built on the fly by bench.sh with
// the host's g++). A chunk whose bytes equal the previous chunk's is a repeat: a slot filled
// with a copy rather than a new picture. An empty chunk also repeats the last picture.
// Prints "key value" lines: width, height, rate (frames per second as a decimal), chunks,
// distinct, repeats, empty, longest_repeat_run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Counts {
    uint32_t width = 0, height = 0;
    uint32_t scale = 0, rate = 0;
    int videoStream = -1;
    int streams = 0;
    long long chunks = 0, distinct = 0, repeats = 0, empty = 0, run = 0, longestRun = 0;
    std::vector<unsigned char> previous;
    bool havePrevious = false;
};

uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool readAt(std::FILE* f, long long offset, void* out, size_t size) {
    return fseeko(f, offset, SEEK_SET) == 0 && std::fread(out, 1, size, f) == size;
}

bool isVideoChunk(const char* id, const Counts& c) {
    if (c.videoStream < 0 || (id[2] != 'd' || (id[3] != 'c' && id[3] != 'b'))) return false;
    return (id[0] - '0') * 10 + (id[1] - '0') == c.videoStream;
}

void countVideo(std::FILE* f, long long offset, uint32_t size, Counts& c) {
    ++c.chunks;
    std::vector<unsigned char> bytes(size);
    if (size && !readAt(f, offset, bytes.data(), size)) return;
    const bool repeat = size == 0 ? c.havePrevious : c.havePrevious && bytes == c.previous;
    if (size == 0) ++c.empty;
    if (repeat) {
        ++c.repeats;
        c.longestRun = std::max(c.longestRun, ++c.run);
    } else {
        ++c.distinct;
        c.run = 0;
    }
    if (size) {
        c.previous = std::move(bytes);
        c.havePrevious = true;
    }
}

// Walks the chunks in [begin, end); lists are entered, headers read, video chunks counted.
bool walk(std::FILE* f, long long begin, long long end, Counts& c) {
    long long at = begin;
    while (at + 8 <= end) {
        unsigned char header[12];
        if (!readAt(f, at, header, 8)) return false;
        const char* id = reinterpret_cast<const char*>(header);
        const uint32_t size = le32(header + 4);
        const long long body = at + 8;
        if (body + size > end) return false;
        if (!std::memcmp(id, "RIFF", 4) || !std::memcmp(id, "LIST", 4)) {
            if (size < 4 || !walk(f, body + 4, body + size, c)) return false;
        } else if (!std::memcmp(id, "avih", 4) && size >= 40) {
            unsigned char avih[40];
            if (!readAt(f, body, avih, 40)) return false;
            c.width = le32(avih + 32);
            c.height = le32(avih + 36);
        } else if (!std::memcmp(id, "strh", 4) && size >= 32) {
            unsigned char strh[32];
            if (!readAt(f, body, strh, 32)) return false;
            if (!std::memcmp(strh, "vids", 4) && c.videoStream < 0) {
                c.videoStream = c.streams;
                c.scale = le32(strh + 20);
                c.rate = le32(strh + 24);
            }
            ++c.streams;
        } else if (isVideoChunk(id, c)) {
            countVideo(f, body, size, c);
        }
        at = body + size + (size & 1);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: avi_frames FILE.avi\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
        std::fprintf(stderr, "avi_frames: cannot open %s\n", argv[1]);
        return 1;
    }
    fseeko(f, 0, SEEK_END);
    const long long size = ftello(f);
    Counts c;
    const bool ok = walk(f, 0, size, c);
    std::fclose(f);
    if (!ok) std::fprintf(stderr, "avi_frames: damaged chunk structure in %s\n", argv[1]);
    std::printf("width %u\nheight %u\nrate %.6f\nchunks %lld\ndistinct %lld\nrepeats %lld\nempty %lld\n"
                "longest_repeat_run %lld\n",
                c.width, c.height, c.scale ? static_cast<double>(c.rate) / c.scale : 0.0, c.chunks,
                c.distinct, c.repeats, c.empty, c.longestRun);
    return ok ? 0 : 1;
}
