/*
 * Puts messages, questions, file choices and progress before the user in two interchangeable ways.
 * QtDialogs opens real Qt boxes over its parent window, while ScriptedDialogs opens none: it
 * records each request in a list and takes the reply from queues filled beforehand. Both use the
 * shared application title and the same rule for adding a missing extension. Long work reports
 * through a ProgressReporter, whose update returns false once the work should stop.
 */
#include "platform/ui/Dialogs.h"

#include <QPushButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <algorithm>

namespace qll {

namespace {
// A static inside the function is built at first use, so the title can be read or set at any point
// of program start. A new title reaches only boxes made later.
QString& titleStore() {
  static QString title = QStringLiteral("QuarnLoaderLogAnalysis");
  return title;
}
}  // namespace

QString applicationTitle() { return titleStore(); }
void setApplicationTitle(const QString& title) { titleStore() = title; }

// Turns "Excel|*.xls;*.xlsx" into Qt's form: "Excel (*.xls *.xlsx)" on Windows, "Excel
// (*.[xX][lL][sS] *.[xX][lL][sS][xX])" elsewhere. Text without a bar is returned unchanged.
QString qtFilter(const QString& descAndPattern) {
  const qsizetype bar = descAndPattern.indexOf(QLatin1Char('|'));
  if (bar < 0) return descAndPattern;
  const QString desc = descAndPattern.left(bar);
  QStringList patterns;
  for (const QString& p : descAndPattern.mid(bar + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
#ifdef _WIN32
    // Windows matches names in any letter case, and its dialog adds the pattern's extension as
    // written: "*.[xX][lL][sS]" would name the file "export.[xX][lL][sS]".
    patterns << p;
    continue;
#endif
    QString any;
    for (QChar c : p) {
      // Only characters that have two cases get brackets; digits, dots and stars must stay as they
      // are for the pattern to work.
      if (c.isLetter() && c.toLower() != c.toUpper())
        any += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
      else
        any += c;
    }
    patterns << any;
  }
  return desc + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// With "xls", "export" becomes "export.xls" and "export.txt" stays. Whatever follows the last dot
// counts as an extension, so "report.v2" stays too.
QString withDefaultExtension(const QString& file, const QString& ext) {
  if (file.isEmpty() || ext.isEmpty()) return file;
  if (!QFileInfo(file).suffix().isEmpty()) return file;
  return file + QLatin1Char('.') + ext;
}

// Only the first pattern counts: "Excel|*.xls;*.xlsx" gives "xls". An empty result means the
// filter names no fixed extension, as with "All|*.*", and the caller must fall back on another.
QString filterExtension(const QString& descAndPattern) {
  const qsizetype bar = descAndPattern.indexOf(QLatin1Char('|'));
  if (bar < 0) return QString();
  const QString pattern = descAndPattern.mid(bar + 1).section(QLatin1Char(';'), 0, 0).trimmed();
  if (!pattern.startsWith(QLatin1String("*.")) || pattern.size() == 2) return QString();
  const QString ext = pattern.mid(2);
  for (QChar c : ext)
    if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[')) return QString();
  return ext;
}

void QtDialogs::notice(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, parent_);
  box.exec();
}

void QtDialogs::messageBox(const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent_);
  box.exec();
}

void QtDialogs::stopBox(const QString& text) {
  QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok, parent_);
  box.exec();
}

// Anything but a click on Yes, closing the box included, counts as no.
bool QtDialogs::confirm(const QString& text) {
  QMessageBox box(QMessageBox::Question, applicationTitle(), text, QMessageBox::Yes | QMessageBox::No, parent_);
  return box.exec() == QMessageBox::Yes;
}

// The incoming answer is the text first shown in the field; a cancel leaves it untouched.
bool QtDialogs::askText(const QString& prompt, QString& answer) {
  bool ok = false;
  const QString typed = QInputDialog::getText(parent_, applicationTitle(), prompt, QLineEdit::Normal, answer, &ok);
  if (ok) answer = typed;
  return ok;
}

// Buttons are collected in the order of the choices, so the clicked button's position is the index
// returned; -1 means none of them was clicked.
int QtDialogs::choose(const QString& text, const QStringList& choices) {
  QMessageBox box(QMessageBox::Question, applicationTitle(), text, QMessageBox::NoButton, parent_);
  std::vector<QAbstractButton*> buttons;
  for (const QString& c : choices) buttons.push_back(box.addButton(c, QMessageBox::AcceptRole));
  box.exec();
  const auto it = std::find(buttons.begin(), buttons.end(), box.clickedButton());
  return it == buttons.end() ? -1 : int(it - buttons.begin());
}

// Unlike askText, the field starts empty, so the old content of answer is not offered.
bool QtDialogs::password(const QString& prompt, QString& answer) {
  bool ok = false;
  const QString typed = QInputDialog::getText(parent_, applicationTitle(), prompt, QLineEdit::Password, QString(), &ok);
  if (ok) answer = typed;
  return ok;
}

namespace {
// A name typed without an extension gets the chosen type's before a save dialog looks whether
// that file exists, so any replace question is about the file that will really be written.
class TypedFileDialog : public QFileDialog {
 public:
  // The dialog keeps a reference to dlg, which must outlive it. The entries of qtFilters must
  // stand in the same order as dlg.filters, since a position in one is used to look up the other.
  TypedFileDialog(QWidget* parent, const FileDialog& dlg, const QStringList& qtFilters)
      : QFileDialog(parent, dlg.title, dlg.initialDir), dlg_(dlg), qtFilters_(qtFilters) {}

  int chosenFilter() const { return int(std::max<qsizetype>(0, qtFilters_.indexOf(selectedNameFilter()))); }
  QString chosenExtension() const {
    const qsizetype i = qtFilters_.indexOf(selectedNameFilter());
    const QString ext = i >= 0 ? filterExtension(dlg_.filters.at(i)) : QString();
    return ext.isEmpty() ? dlg_.defaultExt : ext;
  }
  // The suffix is set here because the user may switch the type until the moment of accepting.
  void accept() override {
    if (dlg_.kind == FileDialog::Kind::Save) setDefaultSuffix(chosenExtension());
    QFileDialog::accept();
  }

 private:
  const FileDialog& dlg_;
  QStringList qtFilters_;
};
}  // namespace

// Results go into dlg only after the user accepts; a cancel leaves dlg and lastFolder_ as they
// were.
bool QtDialogs::execute(FileDialog& dlg) {
  QStringList filters;
  for (const QString& f : dlg.filters) filters << qtFilter(f);
  // A dialog starts in its own folder when that exists here, else where the user last chose a
  // file, else in the working folder: never at a path of another system.
  QString start = dlg.initialDir;
  if (start.isEmpty() || !QFileInfo(start).isDir()) start = QFileInfo(lastFolder_).isDir() ? lastFolder_ : QDir::currentPath();
  // The start folder goes into a copy, so the caller's initialDir is not replaced by a fallback.
  FileDialog asked = dlg;
  asked.initialDir = start;
  TypedFileDialog fd(parent_, asked, filters);
  fd.setNameFilters(filters);
  fd.setAcceptMode(dlg.kind == FileDialog::Kind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  fd.setFileMode(dlg.kind == FileDialog::Kind::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (dlg.hideReadOnly) fd.setOption(QFileDialog::ReadOnly, false);
  if (!dlg.overwritePrompt) fd.setOption(QFileDialog::DontConfirmOverwrite);
  // Open DB must be able to name a missing file so the program can say it does not exist.
  if (dlg.kind == FileDialog::Kind::Open && dlg.name == QLatin1String("OpenDialog1")) fd.setFileMode(QFileDialog::AnyFile);
  if (!dlg.fileName.isEmpty()) fd.selectFile(dlg.fileName);
  if (fd.exec() != QDialog::Accepted || fd.selectedFiles().isEmpty()) return false;
  // A selected filter that is not found in the list counts as the first one.
  dlg.chosenFilter = std::max<int>(0, int(filters.indexOf(fd.selectedNameFilter())));
  const QString ext = dlg.kind == FileDialog::Kind::Save ? fd.chosenExtension() : dlg.defaultExt;
  dlg.fileName = withDefaultExtension(fd.selectedFiles().first(), ext);
  // Remembered for the next dialog whose own folder is empty or does not exist.
  lastFolder_ = QFileInfo(dlg.fileName).absolutePath();
  return true;
}

namespace {
// Reports may come thousands of times a second: the box is looked at only every few tenths of a
// second, and appears once the work has taken a second.
class QtProgress : public ProgressReporter {
 public:
  // The wait before the box appears is counted from here, not from the first report.
  QtProgress(QWidget* parent, const QString& label, qint64 total) : parent_(parent), label_(label), total_(total) {
    clock_.start();
  }
  // Between looks only the stored answer is returned, which keeps frequent calls cheap; a click on
  // Cancel is therefore noticed at the next look, 100 ms or more after the last one.
  bool update(qint64 done) override {
    const qint64 now = clock_.elapsed();
    if (now < next_) return !cancelled_;
    next_ = now + kLookEveryMs;
    if (!dlg_) {
      if (now < kShowAfterMs) return true;
      // Progress is scaled to 0..1000 because the bar takes int and total_ is 64-bit: 500 done of
      // 2000 shows as 250. With no known total the range 0..0 makes Qt show a busy bar.
      dlg_ = std::make_unique<QProgressDialog>(label_, QObject::tr("Cancel"), 0, total_ > 0 ? 1000 : 0, parent_);
      dlg_->setWindowTitle(applicationTitle());
      // Modal to every window: nothing can change the work's input while it runs.
      dlg_->setWindowModality(Qt::ApplicationModal);
      // The delay has already been waited out above, so Qt must not add its own.
      dlg_->setMinimumDuration(0);
      // Otherwise reaching 1000 would reset and hide the box while the work may still be running.
      dlg_->setAutoClose(false);
      dlg_->setAutoReset(false);
      dlg_->show();
    }
    if (total_ > 0) dlg_->setValue(int(std::clamp<qint64>(done * 1000 / total_, 0, 1000)));
    // The work holds the thread between reports, so this is where the box gets painted and a click
    // on Cancel arrives.
    QCoreApplication::processEvents();
    cancelled_ = dlg_->wasCanceled();
    return !cancelled_;
  }

 private:
  static constexpr qint64 kShowAfterMs = 1000;
  static constexpr qint64 kLookEveryMs = 100;
  QWidget* parent_;
  QString label_;
  qint64 total_;
  QElapsedTimer clock_;
  qint64 next_ = 0;
  bool cancelled_ = false;
  // Null until the box is due; destroying the reporter also closes the box.
  std::unique_ptr<QProgressDialog> dlg_;
};

// Writes into its owner, which must outlive it.
class ScriptedProgress : public ProgressReporter {
 public:
  explicit ScriptedProgress(ScriptedDialogs& owner) : owner_(owner) {}
  // Two independent ways to cancel, each switched off by a negative value: by number of the
  // report, counted from 0, or by amount done. With cancelProgressAtReport at 2 the third report
  // returns false. The number is the length of progressReports, so it runs on across reporters of
  // one owner unless that list is emptied.
  bool update(qint64 done) override {
    const int report = int(owner_.progressReports.size());
    owner_.progressReports.push_back(done);
    if (owner_.cancelProgressAtReport >= 0 && report >= owner_.cancelProgressAtReport) return false;
    return owner_.cancelProgressAt < 0 || done < owner_.cancelProgressAt;
  }

 private:
  ScriptedDialogs& owner_;
};
}  // namespace

// The real reporter is requested at the first report, so work that never reports opens no box and
// leaves no Progress entry in a script. QtProgress starts its clock at that point too.
bool DeferredProgress::update(qint64 done) {
  if (!shown_) shown_ = dialogs_.progress(label_, total_);
  cancelled_ = !shown_->update(done);
  return !cancelled_;
}

std::unique_ptr<ProgressReporter> QtDialogs::progress(const QString& label, qint64 total) {
  return std::make_unique<QtProgress>(parent_, label, total);
}

void ScriptedDialogs::notice(const QString& text) { shown.push_back({Shown::Kind::Notice, text, applicationTitle()}); }

void ScriptedDialogs::messageBox(const QString& text, const QString& caption) {
  shown.push_back({Shown::Kind::MessageBox, text, caption});
}

void ScriptedDialogs::stopBox(const QString& text) { shown.push_back({Shown::Kind::StopBox, text, applicationTitle()}); }

// With no queued answer the reply is yes, so a script needs to queue answers only where it wants a
// no.
bool ScriptedDialogs::confirm(const QString& text) {
  shown.push_back({Shown::Kind::Confirm, text, applicationTitle()});
  if (confirmAnswers.empty()) return true;
  const bool a = confirmAnswers.front();
  confirmAnswers.pop_front();
  return a;
}

// An empty queue or a queued null string acts as a cancel; an empty but non-null string is
// accepted as typed text.
bool ScriptedDialogs::askText(const QString& prompt, QString& answer) {
  shown.push_back({Shown::Kind::TextInput, prompt, applicationTitle()});
  if (textAnswers.empty()) return false;
  const QString a = textAnswers.front();
  textAnswers.pop_front();
  if (a.isNull()) return false;
  answer = a;
  return true;
}

// The choices are recorded with the text, as in "Save? [Yes / No]". An empty queue picks the first
// choice.
int ScriptedDialogs::choose(const QString& text, const QStringList& choices) {
  shown.push_back({Shown::Kind::Choice, text + QStringLiteral(" [") + choices.join(QStringLiteral(" / ")) + QLatin1Char(']'),
                   applicationTitle()});
  if (choiceAnswers.empty()) return 0;
  const int a = choiceAnswers.front();
  choiceAnswers.pop_front();
  return a;
}

// An empty file answer is a cancel and keeps dlg.fileName. A filter answer is taken from its queue
// even then, so the two queues stay in step only with one entry each per dialog.
bool ScriptedDialogs::execute(FileDialog& dlg) {
  shown.push_back({Shown::Kind::FileDialog, dlg.title, dlg.name});
  QString answer;
  if (!fileAnswers.empty()) {
    answer = fileAnswers.front();
    fileAnswers.pop_front();
  }
  dlg.chosenFilter = 0;
  if (!filterAnswers.empty()) {
    dlg.chosenFilter = filterAnswers.front();
    filterAnswers.pop_front();
  }
  if (!answer.isEmpty()) dlg.fileName = withDefaultExtension(answer, dlg.defaultExt);
  // Copied after the answers are filled in, so the record shows the dialog as the caller gets it
  // back.
  dialogsRun.push_back(dlg);
  return !answer.isEmpty();
}

std::unique_ptr<ProgressReporter> ScriptedDialogs::progress(const QString& label, qint64) {
  shown.push_back({Shown::Kind::Progress, label, applicationTitle()});
  return std::make_unique<ScriptedProgress>(*this);
}

// Cancels on an empty queue or a queued null string, while an empty non-null password is accepted.
bool ScriptedDialogs::password(const QString& prompt, QString& answer) {
  shown.push_back({Shown::Kind::Password, prompt, applicationTitle()});
  if (passwordAnswers.empty()) return false;
  answer = passwordAnswers.front();
  passwordAnswers.pop_front();
  return !answer.isNull();
}

// Gives the texts in the order shown, questions from confirm and choose included, without the
// requests for a file or typed input and the progress labels.
QStringList ScriptedDialogs::texts() const {
  QStringList t;
  for (const Shown& s : shown)
    if (s.kind != Shown::Kind::FileDialog && s.kind != Shown::Kind::Progress && s.kind != Shown::Kind::Password &&
        s.kind != Shown::Kind::TextInput)
      t << s.text;
  return t;
}

}  // namespace qll
