#pragma once
// The INI files of the settings stores, in the text form QSettings reads and
// writes (UTF-8, [section], key=value, QSettings' quoting and escapes), read
// and written here so that a save goes through writeFileAtomically: a failed
// save leaves the old file whole. Lines this code does not change are kept
// as they stand.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace rln {

class IniFile {
public:
    // Reads the file; false when it cannot be read (a missing file reads as
    // an empty store). damaged() tells whether some lines did not parse. A
    // byte-order mark (UTF-8, UTF-16) is taken as its editor meant it; the
    // next save writes the file without one, in UTF-8.
    bool load(const QString& path);
    void parse(const QByteArray& text);
    bool damaged() const { return m_damaged; }

    std::optional<QString> value(const QString& section, const QString& key) const;
    // The keys and values of a section in file order.
    QList<QPair<QString, QString>> values(const QString& section) const;

    void setValue(const QString& section, const QString& key, const QString& value);
    void remove(const QString& section, const QString& key);
    void removeSection(const QString& section);

    QByteArray toBytes() const;
    // Replaces the file in one step; false (and why) when it could not.
    bool save(const QString& path, QString* why) const;

    // The value and key texts of the format.
    static QString decodeValue(const QByteArray& raw);
    static QByteArray encodeValue(const QString& value);
    static QString decodeKey(const QByteArray& raw);
    static QByteArray encodeKey(const QString& key);

private:
    struct Line {
        QByteArray raw;
        QString key; // empty: not a key line
        QString value;
    };
    struct Section {
        QString name;     // empty: lines before the first header
        QByteArray header;
        QList<Line> lines;
    };
    Section* find(const QString& name);
    const Section* find(const QString& name) const;

    QList<Section> m_sections;
    bool m_damaged = false;
};

} // namespace rln
