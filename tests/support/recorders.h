#pragma once
// Doubles that stand in for the user and the system event log in tests.
#include "data/inputbox.h"
#include "data/ntevent.h"
#include "data/prompt.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace rln::test {

// Records every message box and answers from a queue (the box's default
// answer when the queue is empty). Installs itself while it lives.
class RecordingPresenter : public MessagePresenter {
public:
    RecordingPresenter();
    ~RecordingPresenter() override;
    int show(const MessageRequest& request) override;
    void notify(const MessageRequest& request) override { notices.append(request); }

    QList<MessageRequest> shown;
    QList<MessageRequest> notices; // the messages shown without a wait
    QList<int> answers;
};

// Records every input box and answers from a queue (empty: cancelled).
// Installs itself while it lives.
class RecordingInput : public InputPresenter {
public:
    RecordingInput() { setInputPresenter(this); }
    ~RecordingInput() override { setInputPresenter(nullptr); }
    QString ask(const InputRequest& r) override
    {
        asked.append(r);
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    QList<InputRequest> asked;
    QStringList answers;
};

struct EventLogEntry {
    QString source;
    qint16 type = 0;
    qint32 eventId = 0;
    QString text;
    QByteArray rawData;
};

// Records every event-log entry. Installs itself while it lives.
class RecordingEventLog : public EventLogBackend {
public:
    RecordingEventLog();
    ~RecordingEventLog() override;
    bool report(const QString& source, qint16 type, qint32 eventId, const QString& text,
                const QByteArray& rawData) override;

    QList<EventLogEntry> entries;
};

// Turns tracing on into a fresh file of the test's folder and reads it back.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    QString text() const;
    QStringList lines() const; // without the time prefix
    bool contains(const QString& fragment) const { return text().contains(fragment); }

private:
    QString m_path;
};

} // namespace rln::test
