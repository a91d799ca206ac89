#pragma once
// Every box and file dialog the program shows goes through this interface, so tests can
// script the answers and read back what a person would have seen.
#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <vector>

class QWidget;

namespace qll {

// A file dialog as the window defines it; filters in the "description|pattern" form.
struct FileDialog {
  enum class Kind { Open, Save };
  Kind kind = Kind::Open;
  QString name;        // designed name, e.g. "OpenDialog1"
  QString title;
  QStringList filters; // "MS Office Excel (*.XLS)|*.XLS"
  QString defaultExt;  // without the dot
  QString initialDir;
  bool hideReadOnly = false;
  QString fileName;    // the chosen file after a run
  bool overwritePrompt = true;  // a save dialog asks before naming a file that exists
  int chosenFilter = 0;         // index in filters of the type chosen, after a run
};

// Converts "desc|*.XLS" to Qt's "desc (*.[xX][lL][sS])", so patterns match any letter case.
QString qtFilter(const QString& descAndPattern);
// Appends ".ext" when the name has no extension of its own.
QString withDefaultExtension(const QString& file, const QString& ext);
// The extension a "desc|*.ext" filter stands for ("XLSX"); empty when its pattern names none.
QString filterExtension(const QString& descAndPattern);

// A long piece of work shown to the user; update() returns false once cancelled.
class ProgressReporter {
 public:
  virtual ~ProgressReporter() = default;
  virtual bool update(qint64 done) = 0;
};

class Dialogs;

// Opens its progress box at the first report only, so work that turns out short shows none.
class DeferredProgress : public ProgressReporter {
 public:
  DeferredProgress(Dialogs& dialogs, QString label, qint64 total)
      : dialogs_(dialogs), label_(std::move(label)), total_(total) {}
  bool update(qint64 done) override;
  // Reports `done` of `total` as a share of the box's total (nothing done while total is 0).
  bool updateShare(qint64 done, qint64 total) { return update(total > 0 ? done * total_ / total : 0); }
  bool cancelled() const { return cancelled_; }

 private:
  Dialogs& dialogs_;
  QString label_;
  qint64 total_;
  bool cancelled_ = false;
  std::unique_ptr<ProgressReporter> shown_;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void notice(const QString& text) = 0;                            // title caption, no icon, OK
  virtual void messageBox(const QString& text, const QString& caption) = 0; // no icon, OK
  virtual void stopBox(const QString& text) = 0;                           // stop icon, title caption
  virtual bool confirm(const QString& text) = 0;                           // question icon, Yes/No
  // Question icon, one button per choice; the index of the button pressed, -1 when the box was
  // closed without one.
  virtual int choose(const QString& text, const QStringList& choices) = 0;
  // Runs the dialog; false when cancelled, else the name is in dlg.fileName.
  virtual bool execute(FileDialog& dlg) = 0;
  virtual std::unique_ptr<ProgressReporter> progress(const QString& label, qint64 total) = 0;
  // Asks for a password with the typing hidden; false when cancelled. The answer is never shown.
  virtual bool password(const QString& prompt, QString& answer) = 0;
  // Asks for a line of text, `answer` as the proposal; false when cancelled.
  virtual bool askText(const QString& prompt, QString& answer) = 0;
};

// The application title, caption of every notice.
QString applicationTitle();
void setApplicationTitle(const QString& title);

class QtDialogs : public Dialogs {
 public:
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }
  void notice(const QString& text) override;
  void messageBox(const QString& text, const QString& caption) override;
  void stopBox(const QString& text) override;
  bool confirm(const QString& text) override;
  int choose(const QString& text, const QStringList& choices) override;
  bool execute(FileDialog& dlg) override;
  std::unique_ptr<ProgressReporter> progress(const QString& label, qint64 total) override;
  bool password(const QString& prompt, QString& answer) override;
  bool askText(const QString& prompt, QString& answer) override;

 private:
  QWidget* parent_;
  QString lastFolder_;  // of the last file chosen, where a dialog without its own folder starts
};

// Records what was shown and answers from queues; for tests and scripted runs.
class ScriptedDialogs : public Dialogs {
 public:
  struct Shown {
    enum class Kind { Notice, MessageBox, StopBox, Confirm, FileDialog, Progress, Password, Choice, TextInput };
    Kind kind;
    QString text;
    QString caption;
  };

  std::vector<Shown> shown;
  std::deque<bool> confirmAnswers;   // default when empty: Yes
  std::deque<int> choiceAnswers;     // default when empty: the first choice
  std::deque<QString> textAnswers;   // a null string = Cancel; default when empty: Cancel
  std::deque<QString> fileAnswers;   // empty string = Cancel; default when empty: Cancel
  std::deque<int> filterAnswers;     // the file type chosen with each file answer; default 0
  std::vector<FileDialog> dialogsRun;
  qint64 cancelProgressAt = -1;      // cancel once update() reaches this value
  int cancelProgressAtReport = -1;   // cancel at this report (0 = the first), counted over all boxes
  std::vector<qint64> progressReports;  // every value passed to update(), in order
  std::deque<QString> passwordAnswers;  // a null string = Cancel; default when empty: Cancel

  void notice(const QString& text) override;
  void messageBox(const QString& text, const QString& caption) override;
  void stopBox(const QString& text) override;
  bool confirm(const QString& text) override;
  int choose(const QString& text, const QStringList& choices) override;
  bool execute(FileDialog& dlg) override;
  std::unique_ptr<ProgressReporter> progress(const QString& label, qint64 total) override;
  bool password(const QString& prompt, QString& answer) override;
  bool askText(const QString& prompt, QString& answer) override;

  QStringList texts() const;  // texts of all boxes, in order (not file, progress or password prompts)
  void clear() {
    shown.clear();
    dialogsRun.clear();
    progressReports.clear();
  }
};

}  // namespace qll
