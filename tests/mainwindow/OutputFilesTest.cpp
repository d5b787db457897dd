// Output file names, their exclusive creation, the free-space rule and the notices.
#include "mainwindow/DiskSpace.h"
#include "mainwindow/DurationText.h"
#include "mainwindow/OutputFileNames.h"
#include "mainwindow/UserNotices.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The single date every test here builds names from; the tests expect DatedPrefix to render it as
// day.month.year with two-digit day and month, so "video_09.12.2026_".
const QDate kDay(2026, 12, 9);

// The lambda passed last stands for the file-system probe: 0 means the name is taken and ENOENT
// means it is free. The expected results show the lowest free number is chosen, not one past the
// highest taken.
TEST(OutputFileNames, FirstFreeNumberOfTheDay)
{
    const QString stem = QStringLiteral("/v/video_09.12.2026_");
    // Zero-padded to four digits, e.g. n = 3 gives "/v/video_09.12.2026_0003.avi".
    auto numbered = [&](int n) { return stem + QString::asprintf("%04d.avi", n); };
    struct Case {
        const char* name;
        QSet<QString> taken;
        QString expected;
    };
    // All 9999 four-digit numbers are taken, so the search must run past them. The expected
    // "10000.avi" shows a number that outgrows four digits is written with all its digits.
    QSet<QString> full;
    for (int n = 1; n <= 9999; ++n)
        full << numbered(n);
    // With 10000 taken as well, the next choice is 10001, so the search does not stop at the first
    // five-digit number.
    QSet<QString> fullBeyond = full;
    fullBeyond << numbered(10000);
    const Case cases[] = {
        {"empty folder", {}, numbered(1)},
        {"gap refilled", {numbered(1), numbered(3)}, numbered(2)},
        {"run of three", {numbered(1), numbered(2), numbered(3)}, numbered(4)},
        {"only a later one", {numbered(2)}, numbered(1)},
        {"all of 1..9999 taken", full, stem + "10000.avi"},
        {"past 10000", fullBeyond, stem + "10001.avi"},
    };
    for (const Case& c : cases) {
        // The probe answers only from the case's set; no real file system is touched.
        const FileNameChoice name =
            MakeUniqueFileName("/v/", kVideoPrefixFormat, kVideoFirstTail, kVideoFurtherFormat, kDay,
                               [&](const QString& p) { return c.taken.contains(p) ? 0 : ENOENT; });
        EXPECT_EQ(name.path, c.expected) << c.name;
        // A free name found means the error field stays 0.
        EXPECT_EQ(name.error, 0) << c.name;
    }
}

// The photo constants give the "img_" prefix and a ".jpg" tail. The first number of the day is
// 0001 for photos too, and 31.01 shows the day and month keep their leading zeros.
TEST(OutputFileNames, DatedPrefixes)
{
    EXPECT_EQ(DatedPrefix(kVideoPrefixFormat, kDay), "video_09.12.2026_");
    EXPECT_EQ(DatedPrefix(kPhotoPrefixFormat, QDate(2027, 1, 31)), "img_31.01.2027_");
    EXPECT_EQ(MakeUniqueFileName("/p/", kPhotoPrefixFormat, kPhotoFirstTail, kPhotoFurtherFormat, kDay,
                                 [](const QString&) { return ENOENT; })
                  .path,
              "/p/img_09.12.2026_0001.jpg");
}

// Whatever has the name takes it: a folder, a link, a link pointing nowhere.
TEST(OutputFileNames, AnythingWithTheNameIsTaken)
{
    // These calls pass no probe, so MakeUniqueFileName and CheckName look at this real temporary
    // folder.
    QTemporaryDir folder;
    const QString base = folder.path() + "/";
    const QString first = base + DatedPrefix(kVideoPrefixFormat, kDay) + "0001.avi";
    const QString second = base + DatedPrefix(kVideoPrefixFormat, kDay) + "0002.avi";
    struct Case {
        const char* name;
        std::function<bool()> make;
    };
    // Each case puts a different kind of entry at the first name. The dangling link points into a
    // folder that does not exist, so only the link itself holds the name.
    const Case cases[] = {
        {"file", [&] { QFile f(first); return f.open(QIODevice::WriteOnly); }},
        {"folder", [&] { return QDir().mkdir(first); }},
        {"link to a file", [&] { return QFile::link(folder.path(), first); }},
        {"dangling link", [&] { return QFile::link(base + "nowhere/target.avi", first); }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.make()) << c.name;
        // CheckName must call the name taken even when a link's target is missing. Otherwise a
        // dangling link would be reported free and later overwritten or followed.
        EXPECT_EQ(CheckName(first), 0) << c.name;
        EXPECT_EQ(MakeUniqueFileName(base, kVideoPrefixFormat, kVideoFirstTail, kVideoFurtherFormat, kDay).path, second)
            << c.name;
        ::unlink(QFile::encodeName(first).constData());
        ::rmdir(QFile::encodeName(first).constData());
        // unlink removes files and links and rmdir removes the folder; in each case one of the two
        // fails harmlessly. The name must be free again before the next case makes its entry
        // there.
        ASSERT_EQ(CheckName(first), ENOENT) << c.name;
    }
}

// A name the file system cannot say anything about (a folder that may be listed but not
// searched, a path over PATH_MAX, a failing disk) ends the search at once: every further
// number would meet the same error, and the search runs on the UI thread.
TEST(OutputFileNames, NameThatCannotBeCheckedEndsTheSearchAtOnce)
{
    const QString stem = QStringLiteral("/v/video_09.12.2026_");
    struct Case {
        const char* name;
        int takenBefore;   // numbers 1.. that exist before the failing one
        int error;
    };
    const Case cases[] = {
        {"folder not searchable", 0, EACCES},
        {"path too long", 0, ENAMETOOLONG},
        {"disk error after two taken names", 2, EIO},
        {"link loop", 1, ELOOP},
        {"a file where the folder should be", 0, ENOTDIR},
    };
    // Each case lets the first takenBefore numbers exist and makes the next check fail with the
    // case's error.
    for (const Case& c : cases) {
        int checks = 0;
        const FileNameChoice name =
            MakeUniqueFileName("/v/", kVideoPrefixFormat, kVideoFirstTail, kVideoFurtherFormat, kDay,
                               [&](const QString& p) {
                                   ++checks;
                                   // Reads the four digits after the stem:
                                   // "/v/video_09.12.2026_0003.avi" gives "0003", so 3.
                                   const int n = p.mid(stem.size(), 4).toInt();
                                   return n <= c.takenBefore ? 0 : c.error;
                               });
        EXPECT_EQ(name.error, c.error) << c.name;
        // The reported path is the name whose check failed. For example, takenBefore = 2 reports
        // "_0003.avi", so a notice can name the folder the error came from.
        EXPECT_EQ(name.path, stem + QString::asprintf("%04d.avi", c.takenBefore + 1)) << c.name;
        // The taken names, the failing one and at most one more check are allowed. A search that
        // kept trying further numbers after the error would exceed the bound.
        EXPECT_LE(checks, c.takenBefore + 2) << c.name;
    }

    // Every name taken: the search still ends, after the last number.
    int checks = 0;
    // The comma expression counts every check and still returns 0, so every name looks taken.
    const FileNameChoice full = MakeUniqueFileName("/v/", kVideoPrefixFormat, kVideoFirstTail, kVideoFurtherFormat,
                                                   kDay, [&](const QString&) { return ++checks, 0; });
    // EEXIST, not 0, tells the caller no number was free.
    EXPECT_EQ(full.error, EEXIST);
    // The count ties the end of the search to kLastFileNumber, so it stops at a fixed bound.
    EXPECT_EQ(checks, kLastFileNumber + 1);
}

// The same with the real file system: a folder whose file paths exceed PATH_MAX gives
// ENAMETOOLONG at once, for recordings and photos alike, and nothing is created.
TEST(OutputFileNames, FolderWithOverlongPathsFailsAtOnce)
{
    QTemporaryDir root;
    QString folder = root.path() + "/";
    // Each step appends at most 200 'd's plus a slash, which keeps every component short. The last
    // step is cut so the folder ends just past PATH_MAX - 12. With PATH_MAX of 4096 that is 4085
    // characters: the folder itself can be made, but any 25-character file name in it is too long.
    while (folder.size() < PATH_MAX - 12)
        folder += QString(200, QLatin1Char('d')).left(PATH_MAX - 12 - folder.size()) + "/";
    ASSERT_TRUE(QDir().mkpath(folder));
    const FileNameChoice name =
        MakeUniqueFileName(folder, kVideoPrefixFormat, kVideoFirstTail, kVideoFurtherFormat, kDay);
    EXPECT_EQ(name.error, ENAMETOOLONG);
    // Both prefixes fail the same way, since the length of the folder alone decides the error.
    for (const char* prefix : {kVideoPrefixFormat, kPhotoPrefixFormat}) {
        const CreatedFile created = CreateUniqueFile(folder, prefix, kPhotoFirstTail, kPhotoFurtherFormat, kDay);
        EXPECT_FALSE(created.file.valid());
        EXPECT_EQ(created.error, ENAMETOOLONG);
        // The failing path is still reported, within the folder, so the user can be told where.
        EXPECT_TRUE(created.path.startsWith(folder));
    }
    // Neither the name search nor the creation attempts leave anything behind.
    EXPECT_TRUE(QDir(folder).isEmpty());
}

TEST(OutputFileNames, CreationIsExclusiveAndNeverFollowsALink)
{
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    const QString base = folder.path() + "/";
    const QString target = elsewhere.filePath("redirected.avi");
    // A link already holds the 0001 name and points at a file that does not exist yet. Creation
    // that followed the link would make that target elsewhere.
    ASSERT_TRUE(QFile::link(target, base + "video_09.12.2026_0001.avi"));

    CreatedFile first = CreateUniqueFile(base, kVideoPrefixFormat, kVideoFirstTail, kVideoFurtherFormat, kDay);
    ASSERT_TRUE(first.file.valid());
    EXPECT_EQ(first.path, base + "video_09.12.2026_0002.avi");
    // The 0002 file made by the first call now exists, so the second call moves on to 0003.
    CreatedFile second = CreateUniqueFile(base, kVideoPrefixFormat, kVideoFirstTail, kVideoFurtherFormat, kDay);
    ASSERT_TRUE(second.file.valid());
    EXPECT_EQ(second.path, base + "video_09.12.2026_0003.avi");
    first.file.Keep();
    second.file.Keep();
    EXPECT_FALSE(QFile::exists(target)) << "the link's target must never be created";

    // CreateUniqueFile does not make missing folders; it returns ENOENT and a path inside the
    // folder it was given.
    const CreatedFile missing =
        CreateUniqueFile(base + "no/such/folder/", kVideoPrefixFormat, kVideoFirstTail, kVideoFurtherFormat, kDay);
    EXPECT_FALSE(missing.file.valid());
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_TRUE(missing.path.startsWith(base + "no/such/folder/"));

    // Once the folder exists, creation in it succeeds; the photo constants are used in a folder
    // named Videos.
    ASSERT_TRUE(QDir().mkpath(base + "new/Videos/"));
    const CreatedFile made =
        CreateUniqueFile(base + "new/Videos/", kPhotoPrefixFormat, kPhotoFirstTail, kPhotoFurtherFormat, kDay);
    EXPECT_TRUE(made.file.valid());
}

TEST(DiskSpace, HundredMebibyteRule)
{
    constexpr uint64_t MiB = 1024 * 1024;
    struct Case {
        std::optional<uint64_t> freeBytes;
        bool enough;
    };
    // The boundary is exact: 100 × 1024 × 1024 = 104,857,600 bytes is enough and one byte less is
    // not. A failed query (nullopt) lets recording be attempted.
    const Case cases[] = {
        {std::nullopt, true},     // the query failed: recording is attempted
        {0, false},
        {99 * MiB, false},
        {100 * MiB - 1, false},
        {100 * MiB, true},
        {uint64_t(1) << 50, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EnoughSpaceToRecord(c.freeBytes), c.enough) << (c.freeBytes ? *c.freeBytes : 0);
}

TEST(DiskSpace, FolderNotMadeYetIsMeasuredOnItsParent)
{
    QTemporaryDir folder;
    const auto here = FreeBytesAvailable(folder.path());
    ASSERT_TRUE(here.has_value());
    // A path that does not exist yet still gets a figure, taken from a folder above it on the same
    // file system.
    const auto below = FreeBytesAvailable(folder.path() + "/not/made/yet/");
    ASSERT_TRUE(below.has_value());
    // Same file system; other writers may change the figure a little in between.
    EXPECT_NEAR(double(*below), double(*here), 64.0 * 1024 * 1024);
}

TEST(UserNotices, LowDiskWarningDoesNotBlock)
{
    QWidget owner;
    // The box is shown without a modal loop, so the test carries on while it is visible.
    QMessageBox* box = ShowLowDiskWarning(&owner);   // returns at once: no loop of its own
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Внимание");
    EXPECT_EQ(box->text(), "Недостаточно свободного пространства на жестком диске. Доступный объем менее 100 Мб.");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_TRUE(box->isVisible());
    // QPointer turns null once the box is deleted, which lets the test see the self-deletion.
    QPointer<QMessageBox> watched(box);
    box->button(QMessageBox::Ok)->click();
    // With no event loop running, deferred deletions happen only when these events are sent by
    // hand. Without this line, watched would still point at the box.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull()) << "the box deletes itself when closed";
}

TEST(UserNotices, TextsNameTheFolderAndTheDuration)
{
    QWidget owner;
    QMessageBox* notCreated = ShowFileNotCreated(&owner, "/home/user/Videos/", "Read-only file system");
    EXPECT_TRUE(notCreated->text().contains("/home/user/Videos/"));
    EXPECT_TRUE(notCreated->text().contains("Read-only file system"));
    // A recovered file's length is rounded: 3.6 s plays as four seconds, not three.
    struct Recovered {
        int64_t ms;
        const char* text;
    };
    // The recovered length is rounded to the nearest second: 83,500 ms is 83.5 s and becomes
    // 00:01:24, while 83,499 ms becomes 00:01:23 and 400 ms becomes 00:00:00.
    for (const Recovered& c : {Recovered{83'500, "00:01:24"}, Recovered{83'499, "00:01:23"}, Recovered{3'600, "00:00:04"},
                               Recovered{400, "00:00:00"}}) {
        QMessageBox* recovered = ShowRecordingRecovered(&owner, "/v/video_09.12.2026_0001.avi", c.ms);
        EXPECT_TRUE(recovered->text().contains("video_09.12.2026_0001.avi"));
        EXPECT_TRUE(recovered->text().contains(c.text)) << c.ms << " " << recovered->text().toStdString();
    }
    struct Case {
        int64_t ms;
        const char* text;
    };
    // FormatDuration drops the part below a second (999 ms gives 00:00:00). Hours do not wrap:
    // 360,000,000 ms is 100 h. A negative length prints as zero.
    for (const Case& c : {Case{0, "00:00:00"}, Case{999, "00:00:00"}, Case{61'000, "00:01:01"},
                          Case{3'661'000, "01:01:01"}, Case{360'000'000, "100:00:00"}, Case{-5, "00:00:00"}})
        EXPECT_EQ(FormatDuration(c.ms), c.text);
}

// The lost time is dropped / (written + dropped) × length. It is reported only above one frame in
// a hundred: 2 of 100 over 3.333 s gives 0.0667 s, while 1 of 100 gives 0. With no frames at all
// the result is 0, not a division by zero.
TEST(UserNotices, LostPictureIsToldAboveOneFrameInAHundred)
{
    struct Case {
        uint64_t written, dropped;
        int64_t lengthMs;
        double seconds;
    };
    const Case cases[] = {
        {180, 0, 6000, 0},          // nothing lost
        {99, 1, 3333, 0},           // exactly one in a hundred: not worth a message
        {98, 2, 3333, 3333 * 0.02 / 1000},
        {62, 119, 6070, 119.0 / 181 * 6.07},   // a disk a third as fast as the camera
        {0, 30, 1000, 1.0},         // not one frame reached the disk
        {0, 0, 1000, 0},            // not one frame was captured
    };
    for (const Case& c : cases)
        EXPECT_NEAR(LostPictureSeconds(c.dropped, c.written + c.dropped, c.lengthMs), c.seconds, 1e-9)
            << c.written << "/" << c.dropped;
    // One decimal with a comma as the separator, so 3.99 s reads "4,0 с".
    EXPECT_EQ(LostPictureText(3.99), "Диск не успевал записывать: потеряно 4,0 с изображения.");
}

// Enter, the keypad's Enter and Escape close a notice as its button does.
TEST(UserNotices, KeysCloseANotice)
{
    QWidget owner;
    // Each pass opens a fresh notice. The QPointer lets the loop check that each one was hidden
    // and then deleted.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QPointer<QMessageBox> box = ShowRecordingEnded(&owner, "/v/video.avi", "на диске закончилось место");
        QTest::keyClick(box, key);
        EXPECT_FALSE(box->isVisible()) << key;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(box.isNull()) << key;
    }
}

}  // namespace
