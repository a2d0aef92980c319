/*
 * Routes every open and save chooser through one process-wide instance. Each call first records
 * its request as the last one. It then returns the oldest preset answer still queued, and shows
 * QFileDialog's own chooser only when the queue is empty. Presets are used up one per call, in the
 * order they were given; clear() drops the rest and resets the recorded request.
 */
#include "gui/widgets/filedialog.h"

#include <QFileDialog>

FileDialog *FileDialog::instance()
{
    static FileDialog dialog;
    return &dialog;
}

QString FileDialog::getOpenFileName(QWidget *parent, const QString &caption,
                                    const QString &directory, const QString &filter)
{
    return answer({Request::Open, caption, directory, filter}, parent);
}

QString FileDialog::getSaveFileName(QWidget *parent, const QString &caption,
                                    const QString &proposedPath, const QString &filter)
{
    return answer({Request::Save, caption, proposedPath, filter}, parent);
}

void FileDialog::setNextFileName(const QString &path)
{
    answers.enqueue(path);
}

void FileDialog::clear()
{
    answers.clear();
    last = Request();
}

QString FileDialog::answer(const Request &request, QWidget *parent)
{
    last = request;
    if (!answers.isEmpty())
        return answers.dequeue();
    if (request.kind == Request::Open)
        return QFileDialog::getOpenFileName(parent, request.caption, request.directory, request.filter);
    return QFileDialog::getSaveFileName(parent, request.caption, request.directory, request.filter);
}
