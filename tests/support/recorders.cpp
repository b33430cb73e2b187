/*
 * Doubles that take a global slot while they live and clear it when destroyed, recording what the
 * code under test hands them; TraceCapture sends tracing to a fresh file and reads it back whole
 * or line by line.
 */
#include "support/recorders.h"

#include "data/common.h"
#include "data/globals.h"
#include "support/testmain.h"

#include <QFile>
#include <QRegularExpression>

namespace rln::test {

RecordingPresenter::RecordingPresenter() { setMessagePresenter(this); }
RecordingPresenter::~RecordingPresenter() { setMessagePresenter(nullptr); }

int RecordingPresenter::show(const MessageRequest& request)
{
    shown.append(request);
    // Queued answers are used first in, first out; once the queue is empty every box gets its own
    // default answer.
    return answers.isEmpty() ? request.defaultAnswer() : answers.takeFirst();
}

RecordingEventLog::RecordingEventLog() { setEventLogBackend(this); }
RecordingEventLog::~RecordingEventLog() { setEventLogBackend(nullptr); }

bool RecordingEventLog::report(const QString& source, qint16 type, qint32 eventId, const QString& text,
                               const QByteArray& rawData)
{
    entries.append({source, type, eventId, text, rawData});
    return true;
}

TraceCapture::TraceCapture()
{
    static int counter = 0;
    // The static counter gives each capture of the run its own file name, such as trace-1.txt then
    // trace-2.txt.
    m_path = tempRoot() + QStringLiteral("/trace-") + QString::number(++counter) + QStringLiteral(".txt");
    QFile::remove(m_path);
    openTraceFile(m_path);
    data::gDebug = true;
    data::gDebugToFile = true;
}

TraceCapture::~TraceCapture()
{
    closeTraceFile();
    // Both flags go back to false, not to what they were before the capture.
    data::gDebug = false;
    data::gDebugToFile = false;
}

QString TraceCapture::text() const
{
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.readAll());
}

QStringList TraceCapture::lines() const
{
    QStringList out;
    const QStringList raw = text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // "mm-dd hh:nn:ss" and two blanks; the later lines of a text of several
    // have none.
    static const QRegularExpression time(QStringLiteral("^\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  "));
    for (const QString& l : raw)
        out << (time.match(l).hasMatch() ? l.mid(16) : l);
    return out;
}

} // namespace rln::test
