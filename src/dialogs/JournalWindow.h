// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <functional>

class Journal;
class JournalTableModel;
class QLabel;
class QPushButton;
class QTableView;

// The live table of the link's events. Closing it only hides it: the journal keeps
// recording, and the window shows everything recorded when it comes back.
class JournalWindow : public QWidget {
    Q_OBJECT
public:
    // Asks where to save; an empty answer cancels. Replaceable for tests.
    using FileChooser = std::function<QString()>;

    JournalWindow(Journal& journal, qint64 originUs, QWidget* parent = nullptr);

    void setFileChooser(FileChooser chooser);
    // Writes the whole journal as CSV; false with a message when it cannot.
    bool saveCsv(const QString& fileName, QString* error) const;

    JournalTableModel* model() const { return m_model; }
    QTableView* view() const { return m_view; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void createControls();
    void togglePause(bool paused);
    void clearJournal();
    void saveJournal();
    void updateCount();
    void followEnd();

    Journal& m_journal;
    JournalTableModel* m_model = nullptr;
    QTableView* m_view = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_message = nullptr;
    FileChooser m_chooser;
    bool m_atEnd = true;
};
