/*
 * Words system errors in Russian from one table of errno values. systemReason looks a value up
 * directly. fileErrorReason compares a file's error text with Qt's wording of each entry, because
 * a QFileDevice gives only the text.
 */
#include "core/base/systemreason.h"

#include <QFileDevice>

#include <cerrno>

namespace {

// The first match wins, and several values share one text; EDQUOT is listed only where the
// platform defines it.
const struct
{
    int error;
    const char *reason;
} reasons[] = {
    {EACCES, "Отказано в доступе"},
    {EPERM, "Отказано в доступе"},
    {EROFS, "Файловая система доступна только для чтения"},
    {ENOSPC, "На устройстве не осталось свободного места"},
#ifdef EDQUOT
    {EDQUOT, "Превышена дисковая квота"},
#endif
    {ENOENT, "Нет такого файла или каталога"},
    {EISDIR, "На этом месте находится папка"},
    {EEXIST, "Файл уже существует"},
    {EIO, "Ошибка ввода-вывода: устройство не читается или не записывается"},
    {ENAMETOOLONG, "Слишком длинное имя файла"},
    {ENOTDIR, "Часть пути не является папкой"},
    {EXDEV, "Файл нельзя перенести на другой диск"},
    {EBUSY, "Файл занят другой программой"},
    {ETXTBSY, "Файл занят другой программой"},
    {EMFILE, "Открыто слишком много файлов"},
    {ENFILE, "Открыто слишком много файлов"},
    {ELOOP, "Слишком много символических ссылок в пути"},
    {EINVAL, "Недопустимое имя файла"},
    {ENOMEM, "Не хватает памяти"},
    {EFBIG, "Файл слишком большой"},
    {ENXIO, "Устройство недоступно"},
    {ENODEV, "Устройство недоступно"},
};

} // namespace

QString systemReason(int error)
{
    for (const auto &known : reasons) {
        if (known.error == error)
            return QString::fromUtf8(known.reason);
    }
    // An unknown value still gives a message carrying its number, for example "Системная ошибка
    // 1234".
    return QStringLiteral("Системная ошибка ") + QString::number(error);
}

QString fileErrorReason(const QFileDevice &file)
{
    // Qt words the reason of a failed call with qt_error_string(errno).
    const QString text = file.errorString();
    for (const auto &known : reasons) {
        // The comparison is exact: a Qt message that wraps the system text in other words, such as
        // a file name, matches nothing and is returned unchanged.
        if (text == qt_error_string(known.error))
            return QString::fromUtf8(known.reason);
    }
    return text;
}
