#pragma once
// The keyed, ordered collection behind every record list: records in
// insertion order, reached by 1-based position or by an optional text key.
// Keys compare without regard to letter case (host names do not care either)
// and a key look-up is a hash look-up, so loading a large list stays linear.
// Records are shared: whoever obtains one works on the same record.
#include "data/value.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

namespace rln {

namespace keyedlist_detail {
inline QString fold(const QString& key) { return key.toCaseFolded(); }
[[noreturn]] inline void unknownKey(const QString& key)
{
    raiseError(err::InvalidCall, QStringLiteral("Invalid procedure call or argument (no element with the key ") + key
                                     + QLatin1Char(')'));
}
[[noreturn]] inline void outOfRange() { raiseError(err::SubscriptOutOfRange); }
} // namespace keyedlist_detail

template <typename T>
class KeyedList {
public:
    using Ptr = std::shared_ptr<T>;

    struct Entry {
        Ptr item;
        QString key; // empty: stored without a key
    };

    class const_iterator {
    public:
        explicit const_iterator(typename QList<Entry>::const_iterator it) : m_it(it) {}
        const Ptr& operator*() const { return m_it->item; }
        const_iterator& operator++()
        {
            ++m_it;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return m_it == o.m_it; }
        bool operator!=(const const_iterator& o) const { return m_it != o.m_it; }

    private:
        typename QList<Entry>::const_iterator m_it;
    };

    const_iterator begin() const { return const_iterator(m_entries.cbegin()); }
    const_iterator end() const { return const_iterator(m_entries.cend()); }

    qint32 count() const { return qint32(m_entries.size()); }
    bool isEmpty() const { return m_entries.isEmpty(); }

    bool containsKey(const QString& key) const { return !key.isEmpty() && m_index.contains(keyedlist_detail::fold(key)); }

    // Appends the record, under the key when it is not empty. A key that is
    // already stored raises KeyAlreadyUsed and stores nothing.
    void add(const Ptr& item, const QString& key = QString())
    {
        if (!key.isEmpty()) {
            const QString folded = keyedlist_detail::fold(key);
            if (m_index.contains(folded))
                raiseError(err::KeyAlreadyUsed);
            m_index.insert(folded, item);
        }
        m_entries.append(Entry{item, key});
    }

    // The record under the key, or none.
    Ptr find(const QString& key) const
    {
        if (key.isEmpty())
            return nullptr;
        const auto it = m_index.constFind(keyedlist_detail::fold(key));
        if (it == m_index.constEnd())
            return nullptr;
        return *it;
    }
    // The record at the 1-based position, or none.
    Ptr at(qint64 position) const
    {
        if (position < 1 || position > m_entries.size())
            return nullptr;
        return m_entries[qsizetype(position - 1)].item;
    }

    // As find and at, but an unknown key or position is a run-time error.
    Ptr item(const QString& key) const
    {
        Ptr p = find(key);
        if (!p)
            keyedlist_detail::unknownKey(key);
        return p;
    }
    Ptr item(qint64 position) const
    {
        Ptr p = at(position);
        if (!p)
            keyedlist_detail::outOfRange();
        return p;
    }

    void remove(const QString& key)
    {
        const auto it = m_index.constFind(keyedlist_detail::fold(key));
        if (key.isEmpty() || it == m_index.constEnd())
            keyedlist_detail::unknownKey(key);
        const T* target = it->get();
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].item.get() == target) {
                removeAtIndex(i);
                return;
            }
        }
    }
    void remove(qint64 position)
    {
        if (position < 1 || position > m_entries.size())
            keyedlist_detail::outOfRange();
        removeAtIndex(qsizetype(position - 1));
    }

    // Drops the n oldest records in one step.
    void removeFirst(qint64 n)
    {
        if (n <= 0)
            return;
        const qsizetype k = qsizetype(std::min<qint64>(n, m_entries.size()));
        for (qsizetype i = 0; i < k; ++i)
            if (!m_entries[i].key.isEmpty())
                m_index.remove(keyedlist_detail::fold(m_entries[i].key));
        m_entries.remove(0, k);
    }

    void clear()
    {
        m_entries.clear();
        m_index.clear();
    }

    const QList<Entry>& entries() const { return m_entries; }

private:
    void removeAtIndex(qsizetype i)
    {
        if (!m_entries[i].key.isEmpty())
            m_index.remove(keyedlist_detail::fold(m_entries[i].key));
        m_entries.removeAt(i);
    }

    QList<Entry> m_entries;
    QHash<QString, Ptr> m_index; // folded key -> record
};

} // namespace rln
