#pragma once

#include <QQueue>
#include <QString>

class QWidget;

// Every file chooser of the program goes through here. Without a preset
// answer the call is QFileDialog's own; a test presets the next answers
// (a path, or an empty one for "cancelled") before it triggers an action, and
// the program behaves as if the user had chosen that file.
class FileDialog
{
public:
    struct Request
    {
        enum Kind { Open, Save };
        Kind kind = Open;
        QString caption;
        QString directory; // the start folder or proposed path
        QString filter;
    };

    static FileDialog *instance();

    QString getOpenFileName(QWidget *parent, const QString &caption,
                            const QString &directory, const QString &filter);
    QString getSaveFileName(QWidget *parent, const QString &caption,
                            const QString &proposedPath, const QString &filter);

    // For tests: the answers of the next calls, in order; an empty path cancels.
    void setNextFileName(const QString &path);
    void setNextCancelled() { setNextFileName(QString()); }
    int pendingAnswers() const { return answers.size(); }
    // What the last call asked for (caption, start folder or proposed path, filter).
    Request lastRequest() const { return last; }
    void clear();

private:
    FileDialog() = default;
    QString answer(const Request &request, QWidget *parent);

    QQueue<QString> answers;
    Request last;
};

inline FileDialog *fileDialog() { return FileDialog::instance(); }
