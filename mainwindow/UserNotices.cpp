/*
 * Builds and opens the main window's notice boxes and the texts and figures they show. Each Show
 * function composes its text and passes it to OpenBox, which opens a window-modal box that returns
 * at once and deletes itself when the user closes it, and writes the same text to the main
 * window's log. The pointer a Show function returns stays valid only while its box is open;
 * AddToNotice uses it to extend a box still on screen. MissingSoundText, LostPictureSeconds and
 * LostPictureText compute the numbers and wording that the recording notices use.
 */
#include "UserNotices.h"

#include "mainwindow/DurationText.h"
#include "mainwindow/MainWindowLog.h"

#include <algorithm>

#include <QDir>
#include <QLocale>
#include <QMessageBox>

namespace {

// The one caption every box carries, whatever its icon.
const QString kCaption = QStringLiteral("Внимание");
// Longer folder names are shortened in the middle, so a box never outgrows the screen.
constexpr int kLongestFolderShown = 120;

// The text is copied before replace() because replace() changes the string in place; the kind
// prefix tells a box's first text apart from lines added later.
void LogNotice(const QString& text, const char* kind = "notice:")
{
    // What the user was told, in the main window's log as well: the trace of a failure then
    // ends with the words the user saw.
    qCInfo(lcMainWindow).noquote() << kind << QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

QMessageBox* OpenBox(QWidget* parent, QMessageBox::Icon icon, const QString& name, const QString& text)
{
    auto* box = new QMessageBox(icon, kCaption, text, QMessageBox::Ok, parent);
    // From here on the box owns itself: once the user closes it, any pointer kept to it is
    // dangling.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(name);
    // Enter and Escape both close it, as its one button does.
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    // open() shows the box window-modal and returns without a local event loop, so the caller's
    // code and timers keep running.
    box->open();
    LogNotice(text);
    return box;
}

// Only folders longer than 120 characters are cut. A 200-character path becomes its first 60
// characters, an ellipsis and its last 60, which is 121 characters in all.
QString ShownFolder(const QString& folder)
{
    const QString native = QDir::toNativeSeparators(folder);
    if (native.size() <= kLongestFolderShown)
        return native;
    const int half = kLongestFolderShown / 2;
    return native.left(half) + QStringLiteral("…") + native.right(half);
}

}  // namespace

// A null box or an empty line changes nothing. Otherwise the line goes on a new line of the same
// box and is logged with its own prefix.
void AddToNotice(QMessageBox* box, const QString& line)
{
    if (!box || line.isEmpty())
        return;
    box->setText(box->text() + QStringLiteral("\n") + line);
    LogNotice(line, "notice, added:");
}

QMessageBox* ShowLowDiskWarning(QWidget* parent)
{
    return OpenBox(parent, QMessageBox::Critical, QStringLiteral("lowDiskWarning"),
                   QStringLiteral("Недостаточно свободного пространства на жестком диске. "
                                  "Доступный объем менее 100 Мб."));
}

QMessageBox* ShowFileNotCreated(QWidget* parent, const QString& folder, const QString& reason)
{
    // Only this message shortens its folder; the file paths in the other messages are shown in
    // full.
    QString text = QStringLiteral("Не удалось создать файл в папке «%1».").arg(ShownFolder(folder));
    if (!reason.isEmpty())
        text += QStringLiteral("\n") + reason;
    return OpenBox(parent, QMessageBox::Critical, QStringLiteral("fileNotCreated"), text);
}

QMessageBox* ShowRecordingEnded(QWidget* parent, const QString& path, const QString& why)
{
    QString text = QStringLiteral("Запись остановлена: %1.").arg(why);
    // Without a path the message names no file.
    if (!path.isEmpty())
        text += QStringLiteral("\nЗаписанное сохранено в файле «%1».").arg(QDir::toNativeSeparators(path));
    return OpenBox(parent, QMessageBox::Warning, QStringLiteral("recordingEnded"), text);
}

QMessageBox* ShowRecordingNotStarted(QWidget* parent, const QString& microphone)
{
    // An empty microphone name gives the wording without a name rather than empty quotes.
    return OpenBox(parent, QMessageBox::Warning, QStringLiteral("recordingNotStarted"),
                   microphone.isEmpty() ? QStringLiteral("Запись не началась: микрофон не отвечает.")
                                        : QStringLiteral("Запись не началась: микрофон «%1» не отвечает.").arg(microphone));
}

QMessageBox* ShowMicrophoneLost(QWidget* parent, const QString& microphone)
{
    return OpenBox(parent, QMessageBox::Warning, QStringLiteral("microphoneLost"),
                   QStringLiteral("Микрофон «%1» перестал работать. Запись продолжается без звука.").arg(microphone));
}

// The Russian locale writes a decimal comma: 1234 ms becomes 1.234 s and is shown as "1,2".
QString MissingSoundText(int64_t missingMs)
{
    return QStringLiteral("Микрофон не передавал звук: %1 с записи без звука.")
        .arg(QLocale(QLocale::Russian).toString(double(missingMs) / 1000.0, 'f', 1));
}

QMessageBox* ShowMissingSound(QWidget* parent, const QString& path, int64_t missingMs)
{
    return OpenBox(parent, QMessageBox::Warning, QStringLiteral("missingSound"),
                   MissingSoundText(missingMs) +
                       QStringLiteral("\nЗаписанное сохранено в файле «%1».").arg(QDir::toNativeSeparators(path)));
}

// The length of a file is told to the nearest second (the recording clock counts whole ones).
QMessageBox* ShowRecordingRecovered(QWidget* parent, const QString& path, int64_t durationMs)
{
    // Rounds to whole seconds before formatting: 1499 ms gives (1999 / 1000) * 1000 = 1000 ms, and
    // 1500 ms gives 2000 ms.
    return OpenBox(parent, QMessageBox::Information, QStringLiteral("recordingRecovered"),
                   QStringLiteral("Запись «%1» была прервана и восстановлена. Длительность: %2.")
                       .arg(QDir::toNativeSeparators(path), FormatDuration((durationMs + 500) / 1000 * 1000)));
}


// For 5 lost frames of 300 slots over 10000 ms: 500 > 300, so the result is 5/300 * 10000 / 1000 ≈
// 0.17 s. With 3 lost, 300 <= 300 gives 0. std::min caps the lost frames at the slot count, so the
// result never exceeds the recording's length.
double LostPictureSeconds(uint64_t framesLost, uint64_t frameSlots, int64_t lengthMs)
{
    // Up to one frame in a hundred goes unnoticed in playback.
    if (frameSlots == 0 || framesLost * 100 <= frameSlots || lengthMs <= 0)
        return 0;
    return double(std::min(framesLost, frameSlots)) / double(frameSlots) * double(lengthMs) / 1000.0;
}

// One decimal with a comma, as in MissingSoundText.
QString LostPictureText(double seconds)
{
    return QStringLiteral("Диск не успевал записывать: потеряно %1 с изображения.")
        .arg(QLocale(QLocale::Russian).toString(seconds, 'f', 1));
}

QMessageBox* ShowLostPicture(QWidget* parent, const QString& path, double seconds)
{
    return OpenBox(parent, QMessageBox::Warning, QStringLiteral("lostPicture"),
                   LostPictureText(seconds) +
                       QStringLiteral("\nЗаписанное сохранено в файле «%1».").arg(QDir::toNativeSeparators(path)));
}
