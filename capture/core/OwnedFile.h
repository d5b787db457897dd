#pragma once
// A file the program made for its output (a recording, a photo): its descriptor and its path.
// It closes itself and, unless kept, removes itself, so a refusal or a failure on any path
// leaves nothing behind. Moving it hands both on; only the last owner closes.
//
// Threads: one owner at a time; it may move between threads.

#include <QString>

class OwnedFile {
public:
    OwnedFile() = default;
    // Takes `fd` (open on `path`); it is removed when closed unless Keep() was called.
    OwnedFile(int fd, QString path);
    // Creates `path` exclusively for reading and writing, never through a link. On failure the
    // result is not valid and `errorNumber` holds the errno (EEXIST when anything has the name).
    static OwnedFile CreateNew(const QString& path, int& errorNumber);
    ~OwnedFile();
    OwnedFile(OwnedFile&& other) noexcept;
    OwnedFile& operator=(OwnedFile&& other) noexcept;
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;

    bool valid() const { return descriptor >= 0; }
    int fd() const { return descriptor; }
    const QString& path() const { return filePath; }

    // The file stays on disk when it is closed: its content is the program's result now.
    void Keep() { kept = true; }
    bool isKept() const { return kept; }
    // Closes the descriptor now; removes the file unless it is kept.
    void Close();

private:
    int descriptor = -1;
    QString filePath;
    bool kept = false;
};
