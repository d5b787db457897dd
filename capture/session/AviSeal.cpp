#include "AviSeal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include <unistd.h>

namespace {

// Index flags as the muxer writes them: a picture chunk is a key frame, sound has none.
constexpr uint32_t kPictureIndexFlags = 0x12;
constexpr uint32_t kSoundIndexFlags = 0;
constexpr uint32_t kHasIndex = 0x10;          // the main header's AVIF_HASINDEX
constexpr uint32_t kMaxHeaderListBytes = 1u << 20;
// Cut-back files tried for room for the index before giving up.
constexpr int kRoomAttempts = 8;

uint32_t Le32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint16_t Le16(const uint8_t* bytes)
{
    return uint16_t(bytes[0] | bytes[1] << 8);
}

void PutLe32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}

bool ReadAt(int fd, off_t position, void* out, size_t size)
{
    auto* bytes = static_cast<uint8_t*>(out);
    while (size > 0) {
        const ssize_t got = pread(fd, bytes, size, position);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= size_t(got);
        position += got;
    }
    return true;
}

// errno of the failure, 0 when everything went out.
int WriteAt(int fd, off_t position, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t put = pwrite(fd, bytes, size, position);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return put < 0 ? errno : ENOSPC;
        bytes += put;
        size -= size_t(put);
        position += put;
    }
    return 0;
}

int WriteLe32At(int fd, off_t position, uint32_t value)
{
    uint8_t bytes[4];
    PutLe32(bytes, value);
    return WriteAt(fd, position, bytes, sizeof bytes);
}

bool IsId(const uint8_t* bytes, const char* id)
{
    return std::memcmp(bytes, id, 4) == 0;
}

struct StreamHeader {
    off_t strhData = -1;   // where its stream header's fields begin in the file
    bool picture = false;
    bool sound = false;
    uint32_t scale = 1, rate = 0, sampleSize = 0;
    uint32_t blockAlign = 0, samplesPerSecond = 0;   // sound
};

struct Layout {
    off_t avihData = -1;
    off_t dmlhData = -1;
    off_t moviList = -1;
    std::vector<StreamHeader> streams;
    int pictureStream = -1;
    int soundStream = -1;
};

struct Chunk {
    std::array<uint8_t, 4> id;
    off_t position;   // of its header
    uint32_t size;
    bool picture;
};

// The stream lists of the header list `hdrl`, read as a whole (`base`: its file position).
void ReadStreamHeaders(const std::vector<uint8_t>& hdrl, off_t base, Layout& layout)
{
    size_t at = 0;
    while (at + 8 <= hdrl.size()) {
        const uint8_t* chunk = hdrl.data() + at;
        const uint32_t size = Le32(chunk + 4);
        const size_t end = std::min(hdrl.size(), at + 8 + size + (size & 1));
        if (IsId(chunk, "avih") && size >= 40) {
            layout.avihData = base + off_t(at) + 8;
        } else if (IsId(chunk, "LIST") && at + 12 <= hdrl.size() && IsId(chunk + 8, "odml")) {
            for (size_t in = at + 12; in + 12 <= end; in += 8 + Le32(hdrl.data() + in + 4)) {
                if (IsId(hdrl.data() + in, "dmlh"))
                    layout.dmlhData = base + off_t(in) + 8;
            }
        } else if (IsId(chunk, "LIST") && at + 12 <= hdrl.size() && IsId(chunk + 8, "strl")) {
            StreamHeader stream;
            for (size_t in = at + 12; in + 8 <= end;) {
                const uint8_t* part = hdrl.data() + in;
                const uint32_t partSize = Le32(part + 4);
                if (in + 8 + partSize > end)
                    break;
                if (IsId(part, "strh") && partSize >= 48) {
                    stream.strhData = base + off_t(in) + 8;
                    stream.picture = IsId(part + 8, "vids");
                    stream.sound = IsId(part + 8, "auds");
                    stream.scale = std::max<uint32_t>(1, Le32(part + 8 + 20));
                    stream.rate = Le32(part + 8 + 24);
                    stream.sampleSize = Le32(part + 8 + 44);
                } else if (IsId(part, "strf") && partSize >= 14) {
                    stream.samplesPerSecond = Le32(part + 8 + 4);
                    stream.blockAlign = Le16(part + 8 + 12);
                }
                in += 8 + partSize + (partSize & 1);
            }
            const int number = int(layout.streams.size());
            if (stream.picture && layout.pictureStream < 0)
                layout.pictureStream = number;
            if (stream.sound && layout.soundStream < 0)
                layout.soundStream = number;
            layout.streams.push_back(stream);
        }
        at = end;
    }
}

void Refuse(AviSealOutcome& outcome, AviSealOutcome::Result result, const QString& reason)
{
    outcome.result = result;
    outcome.reason = reason;
}

QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
}

std::optional<Layout> ReadLayout(int fd, off_t fileEnd, AviSealOutcome& outcome)
{
    uint8_t riff[12];
    if (fileEnd >= 12 && !ReadAt(fd, 0, riff, sizeof riff)) {
        Refuse(outcome, AviSealOutcome::Result::ReadFailed, ErrnoText());
        return std::nullopt;
    }
    if (fileEnd < 12 || !IsId(riff, "RIFF") || !IsId(riff + 8, "AVI ")) {
        Refuse(outcome, AviSealOutcome::Result::NotAnAvi, QStringLiteral("the file does not begin with a recording's header"));
        return std::nullopt;
    }
    Layout layout;
    off_t at = 12;
    while (at + 12 <= fileEnd && layout.moviList < 0) {
        uint8_t header[12];
        if (!ReadAt(fd, at, header, sizeof header)) {
            Refuse(outcome, AviSealOutcome::Result::ReadFailed, ErrnoText());
            return std::nullopt;
        }
        const uint32_t size = Le32(header + 4);
        if (IsId(header, "LIST") && IsId(header + 8, "hdrl") && size >= 4 && size <= kMaxHeaderListBytes) {
            std::vector<uint8_t> hdrl(std::min<off_t>(size - 4, fileEnd - at - 12));
            if (!ReadAt(fd, at + 12, hdrl.data(), hdrl.size())) {
                Refuse(outcome, AviSealOutcome::Result::ReadFailed, ErrnoText());
                return std::nullopt;
            }
            ReadStreamHeaders(hdrl, at + 12, layout);
        } else if (IsId(header, "LIST") && IsId(header + 8, "movi")) {
            layout.moviList = at;
            break;
        }
        at += 8 + off_t(size) + (size & 1);
    }
    if (layout.avihData < 0 || layout.moviList < 0 || layout.pictureStream < 0) {
        Refuse(outcome, AviSealOutcome::Result::NotAnAvi,
               QStringLiteral("the file's header has no picture stream or no chunk list"));
        return std::nullopt;
    }
    return layout;
}

// The chunks of the picture and sound streams that lie whole before `fileEnd`.
std::optional<std::vector<Chunk>> ReadChunks(int fd, const Layout& layout, off_t fileEnd, AviSealOutcome& outcome)
{
    std::vector<Chunk> chunks;
    for (off_t at = layout.moviList + 12; at + 8 <= fileEnd;) {
        uint8_t header[8];
        if (!ReadAt(fd, at, header, sizeof header)) {
            Refuse(outcome, AviSealOutcome::Result::ReadFailed, ErrnoText());
            return std::nullopt;
        }
        const uint32_t size = Le32(header + 4);
        if (IsId(header, "RIFF") || IsId(header, "LIST") || IsId(header, "idx1"))
            break;   // the end of the first part of the file: what follows is not cut back
        if (at + 8 + off_t(size) > fileEnd)
            break;   // cut short by the failed write
        const bool numbered = header[0] >= '0' && header[0] <= '9' && header[1] >= '0' && header[1] <= '9';
        const int stream = numbered ? (header[0] - '0') * 10 + (header[1] - '0') : -1;
        const bool picture = stream == layout.pictureStream && header[2] == 'd';
        const bool sound = stream == layout.soundStream && header[2] == 'w' && header[3] == 'b';
        if (picture || sound)
            chunks.push_back(Chunk{{header[0], header[1], header[2], header[3]}, at, size, picture});
        at += 8 + off_t(size) + (size & 1);
    }
    return chunks;
}

// Where the sealed file ends and what it keeps: the picture up to one of its chunks, and as
// much sound as that picture lasts. The muxer writes sound some way ahead of the picture, so
// the sound beyond the picture's end lies among the kept chunks: the chunk it begins in is
// shortened, the rest are turned into filler that players skip.
struct Cut {
    std::vector<Chunk> indexed;         // the chunks that stay, in order, with their sizes
    std::vector<off_t> filler;          // sound chunks beyond the picture's end
    std::optional<Chunk> shortened;     // the sound chunk the picture's end falls in, cut to size
    uint32_t shortenedFrom = 0;         // its size before
    uint64_t places = 0;
    uint64_t frames = 0;
    uint64_t soundBytes = 0;
    off_t end = 0;                      // where the last kept chunk ends
};

struct Rates {
    double frameSeconds = 1.0 / 30;
    uint32_t soundBlock = 1;            // bytes of one sample of every channel
    double soundBytesPerSecond = 0;     // 0: no sound stream
};

Rates RatesOf(const Layout& layout)
{
    Rates rates;
    const StreamHeader& picture = layout.streams[size_t(layout.pictureStream)];
    if (picture.rate > 0)
        rates.frameSeconds = double(picture.scale) / picture.rate;
    if (layout.soundStream >= 0) {
        const StreamHeader& sound = layout.streams[size_t(layout.soundStream)];
        rates.soundBlock = std::max<uint32_t>(1, sound.blockAlign);
        rates.soundBytesPerSecond = double(rates.soundBlock) * std::max<uint32_t>(1, sound.samplesPerSecond);
    }
    return rates;
}

// The file ending with the picture chunk `lastPicture` (an index into `chunks`); none when its
// sound falls short of its picture by more than half a frame.
std::optional<Cut> CutAfter(const std::vector<Chunk>& chunks, size_t lastPicture, const Rates& rates)
{
    Cut cut;
    for (size_t i = 0; i <= lastPicture; ++i) {
        if (chunks[i].picture) {
            ++cut.places;
            cut.frames += chunks[i].size > 0;
        }
    }
    cut.end = chunks[lastPicture].position + 8 + off_t(chunks[lastPicture].size) + (chunks[lastPicture].size & 1);
    const double pictureSeconds = double(cut.places) * rates.frameSeconds;
    const uint64_t soundWanted = rates.soundBytesPerSecond > 0
        ? uint64_t(std::llround(pictureSeconds * rates.soundBytesPerSecond)) / rates.soundBlock * rates.soundBlock
        : 0;
    for (size_t i = 0; i <= lastPicture; ++i) {
        Chunk chunk = chunks[i];
        if (chunk.picture) {
            cut.indexed.push_back(chunk);
            continue;
        }
        if (cut.soundBytes + chunk.size <= soundWanted) {
            cut.soundBytes += chunk.size;
            cut.indexed.push_back(chunk);
            continue;
        }
        // What is left over after a shortened chunk becomes filler, which needs a header of its own.
        uint64_t keep = soundWanted > cut.soundBytes ? soundWanted - cut.soundBytes : 0;
        if (keep > 0 && chunk.size - keep < 8)
            keep = chunk.size >= 8 ? (chunk.size - 8) / rates.soundBlock * rates.soundBlock : 0;
        if (keep > 0 && !cut.shortened) {
            cut.shortenedFrom = chunk.size;
            chunk.size = uint32_t(keep);
            cut.shortened = chunk;
            cut.soundBytes += keep;
            cut.indexed.push_back(chunk);
        } else {
            cut.filler.push_back(chunk.position);
        }
    }
    if (rates.soundBytesPerSecond > 0 && pictureSeconds - cut.soundBytes / rates.soundBytesPerSecond > rates.frameSeconds / 2)
        return std::nullopt;
    return cut;
}

std::vector<uint8_t> IndexOf(const std::vector<Chunk>& chunks)
{
    std::vector<uint8_t> index(8 + 16 * chunks.size());
    std::memcpy(index.data(), "idx1", 4);
    PutLe32(index.data() + 4, uint32_t(16 * chunks.size()));
    for (size_t i = 0; i < chunks.size(); ++i) {
        uint8_t* entry = index.data() + 8 + 16 * i;
        std::memcpy(entry, chunks[i].id.data(), 4);
        PutLe32(entry + 4, chunks[i].picture ? kPictureIndexFlags : kSoundIndexFlags);
        PutLe32(entry + 8, uint32_t(chunks[i].position));   // file positions, as the muxer writes them
        PutLe32(entry + 12, chunks[i].size);
    }
    return index;
}

// The sound beyond the picture's end: the chunk it begins in is shortened (the rest of it
// becomes filler), the chunks after it become filler. Only bytes on disk are overwritten.
int TrimSound(int fd, const Cut& cut)
{
    int error = 0;
    if (cut.shortened) {
        const Chunk& chunk = *cut.shortened;
        error = WriteLe32At(fd, chunk.position + 4, chunk.size);
        if (!error && cut.shortenedFrom > chunk.size) {
            uint8_t filler[8];
            std::memcpy(filler, "JUNK", 4);
            PutLe32(filler + 4, cut.shortenedFrom - chunk.size - 8);
            error = WriteAt(fd, chunk.position + 8 + off_t(chunk.size), filler, sizeof filler);
        }
    }
    for (size_t i = 0; !error && i < cut.filler.size(); ++i)
        error = WriteAt(fd, cut.filler[i], "JUNK", 4);
    return error;
}

// The counts and sizes of the header for a file that ends with the index after `cut`.
int WriteHeader(int fd, const Layout& layout, const Cut& cut, off_t fileEnd)
{
    uint8_t flags[4];
    if (!ReadAt(fd, layout.avihData + 12, flags, sizeof flags))
        return errno ? errno : EIO;
    const uint32_t places = uint32_t(cut.places);
    int error = WriteLe32At(fd, 4, uint32_t(fileEnd - 8));
    if (!error)
        error = WriteLe32At(fd, layout.moviList + 4, uint32_t(cut.end - layout.moviList - 8));
    if (!error)
        error = WriteLe32At(fd, layout.avihData + 12, Le32(flags) | kHasIndex);
    if (!error)
        error = WriteLe32At(fd, layout.avihData + 16, places);
    if (!error && layout.dmlhData >= 0)
        error = WriteLe32At(fd, layout.dmlhData, places);
    const StreamHeader& picture = layout.streams[size_t(layout.pictureStream)];
    if (!error)
        error = WriteLe32At(fd, picture.strhData + 32, places);
    if (!error && layout.soundStream >= 0) {
        const StreamHeader& sound = layout.streams[size_t(layout.soundStream)];
        const uint32_t unit = std::max<uint32_t>(1, sound.sampleSize ? sound.sampleSize : sound.blockAlign);
        error = WriteLe32At(fd, sound.strhData + 32, uint32_t(cut.soundBytes / unit));
    }
    return error;
}

}  // namespace

AviSealOutcome SealCutAvi(int fd, off_t fileEnd)
{
    AviSealOutcome outcome;
    const std::optional<Layout> layout = ReadLayout(fd, fileEnd, outcome);
    if (!layout)
        return outcome;
    const std::optional<std::vector<Chunk>> chunks = ReadChunks(fd, *layout, fileEnd, outcome);
    if (!chunks)
        return outcome;
    const Rates rates = RatesOf(*layout);
    // The latest picture chunk the file can end with; on a full disk, an earlier one that
    // frees room for the index.
    int error = 0;
    off_t roomNeededBelow = fileEnd + 1;
    int attempts = 0;
    // The picture places and sound bytes up to the candidate, kept as it walks back, so an end
    // whose sound falls short is passed over without going through the chunks again.
    uint64_t placesUpTo = 0, soundUpTo = 0;
    for (const Chunk& chunk : *chunks) {
        if (chunk.picture)
            ++placesUpTo;
        else
            soundUpTo += chunk.size;
    }
    for (size_t last = chunks->size(); last-- > 0 && attempts < kRoomAttempts;) {
        const Chunk& candidate = (*chunks)[last];
        const bool soundShort = rates.soundBytesPerSecond > 0
            && double(placesUpTo) * rates.frameSeconds - double(soundUpTo) / rates.soundBytesPerSecond
                   > rates.frameSeconds / 2;
        if (candidate.picture)
            --placesUpTo;
        else
            soundUpTo -= candidate.size;
        if (!candidate.picture || soundShort || candidate.position + 8 + off_t(candidate.size) >= roomNeededBelow)
            continue;
        const std::optional<Cut> cut = CutAfter(*chunks, last, rates);
        if (!cut)
            continue;
        ++attempts;
        const std::vector<uint8_t> index = IndexOf(cut->indexed);
        const off_t end = cut->end + off_t(index.size());
        error = ftruncate(fd, cut->end) == 0 ? WriteAt(fd, cut->end, index.data(), index.size()) : errno;
        if (!error)
            error = TrimSound(fd, *cut);
        if (!error)
            error = WriteHeader(fd, *layout, *cut, end);
        if (!error) {
            fdatasync(fd);
            outcome.result = AviSealOutcome::Result::Sealed;
            outcome.frames = cut->frames;
            outcome.places = cut->places;
            outcome.pictureSeconds = double(cut->places) * rates.frameSeconds;
            outcome.soundSeconds = rates.soundBytesPerSecond > 0 ? cut->soundBytes / rates.soundBytesPerSecond : 0;
            return outcome;
        }
        if (error != ENOSPC && error != EFBIG && error != EDQUOT)
            break;
        // An end at least as much earlier as the index needs.
        roomNeededBelow = cut->end - off_t(index.size());
    }
    if (attempts == 0) {
        Refuse(outcome, AviSealOutcome::Result::NotAnAvi, QStringLiteral("no frame reached the file"));
        return outcome;
    }
    Refuse(outcome, AviSealOutcome::Result::NoRoom, QString::fromLocal8Bit(std::strerror(error ? error : ENOSPC)));
    return outcome;
}
