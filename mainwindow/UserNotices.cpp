#include "UserNotices.h"

#include <QDir>
#include <QLoggingCategory>
#include <QMessageBox>

namespace {

// What the user was told, in the main window's log as well: the trace of a failure then
// ends with the words the user saw.
Q_LOGGING_CATEGORY(lcNotices, "vistrel.mainwindow")

const QString kCaption = QStringLiteral("Внимание");

QMessageBox* OpenBox(QWidget* parent, QMessageBox::Icon icon, const QString& name, const QString& text)
{
    auto* box = new QMessageBox(icon, kCaption, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(name);
    box->open();
    qCInfo(lcNotices).noquote() << "notice:" << QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return box;
}

}  // namespace

QMessageBox* ShowLowDiskWarning(QWidget* parent)
{
    return OpenBox(parent, QMessageBox::Critical, QStringLiteral("lowDiskWarning"),
                   QStringLiteral("Недостаточно свободного пространства на жестком диске. "
                                  "Доступный объем менее 100 Мб."));
}

QMessageBox* ShowFileNotCreated(QWidget* parent, const QString& folder, const QString& reason)
{
    QString text = QStringLiteral("Не удалось создать файл в папке «%1».").arg(QDir::toNativeSeparators(folder));
    if (!reason.isEmpty())
        text += QStringLiteral("\n") + reason;
    return OpenBox(parent, QMessageBox::Critical, QStringLiteral("fileNotCreated"), text);
}

QMessageBox* ShowRecordingEnded(QWidget* parent, const QString& path, const QString& why)
{
    QString text = QStringLiteral("Запись остановлена: %1.").arg(why);
    if (!path.isEmpty())
        text += QStringLiteral("\nЗаписанное сохранено в файле «%1».").arg(QDir::toNativeSeparators(path));
    return OpenBox(parent, QMessageBox::Warning, QStringLiteral("recordingEnded"), text);
}

QMessageBox* ShowRecordingRecovered(QWidget* parent, const QString& path, int64_t durationMs)
{
    return OpenBox(parent, QMessageBox::Information, QStringLiteral("recordingRecovered"),
                   QStringLiteral("Запись «%1» была прервана и восстановлена. Длительность: %2.")
                       .arg(QDir::toNativeSeparators(path), FormatDuration(durationMs)));
}

QString FormatDuration(int64_t milliseconds)
{
    const int64_t seconds = milliseconds < 0 ? 0 : milliseconds / 1000;
    return QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                             static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
}
