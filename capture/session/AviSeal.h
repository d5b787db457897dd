#pragma once
// Seals a recording whose writing failed part way (a full disk, a file size limit): the muxer's
// final header counts every frame it was given, but the frames still on their way to the disk
// never reached it, and the index at the end could not be written. The file is cut back to its
// last whole chunk where picture and sound end together, given an index of exactly those
// chunks, and its header says what is in it. Only bytes already on disk are overwritten, and
// the index goes where chunks were cut away, so it fits on a disk that is still full; when it
// does not, a little more of the end is given up for it.

#include <QString>

#include <cstdint>

#include <sys/types.h>

struct AviSealOutcome {
    enum class Result {
        Sealed,        // header, index and content agree
        NotAnAvi,      // the file does not start as a recording's header: left as it is
        ReadFailed,    // the file could not be read back (no read access, an I/O error)
        NoRoom,        // not even a cut-back file found room for its index
    };
    Result result = Result::NotAnAvi;
    uint64_t frames = 0;        // real frames in the sealed file
    uint64_t places = 0;        // places of the picture, marked ones too
    double pictureSeconds = 0;
    double soundSeconds = 0;    // 0 without a sound stream
    QString reason;             // why it was not sealed
};

// Any thread; blocking (it reads every chunk header). `fd` is open for reading and writing;
// `fileEnd` is where the written data ends (what lies beyond is cut off).
AviSealOutcome SealCutAvi(int fd, off_t fileEnd);
