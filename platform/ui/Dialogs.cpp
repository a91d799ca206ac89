#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>

namespace qll {

namespace {
QString& titleStore() {
  static QString title = QStringLiteral("QuarnLoaderLogAnalysis");
  return title;
}
}  // namespace

QString applicationTitle() { return titleStore(); }
void setApplicationTitle(const QString& title) { titleStore() = title; }

QString qtFilter(const QString& descAndPattern) {
  const qsizetype bar = descAndPattern.indexOf(QLatin1Char('|'));
  if (bar < 0) return descAndPattern;
  const QString desc = descAndPattern.left(bar);
  QStringList patterns;
  for (const QString& p : descAndPattern.mid(bar + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    QString any;
    for (QChar c : p) {
      if (c.isLetter() && c.toLower() != c.toUpper())
        any += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
      else
        any += c;
    }
    patterns << any;
  }
  return desc + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString withDefaultExtension(const QString& file, const QString& ext) {
  if (file.isEmpty() || ext.isEmpty()) return file;
  if (!QFileInfo(file).suffix().isEmpty()) return file;
  return file + QLatin1Char('.') + ext;
}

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

bool QtDialogs::confirm(const QString& text) {
  QMessageBox box(QMessageBox::Question, applicationTitle(), text, QMessageBox::Yes | QMessageBox::No, parent_);
  return box.exec() == QMessageBox::Yes;
}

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
  TypedFileDialog(QWidget* parent, const FileDialog& dlg, const QStringList& qtFilters)
      : QFileDialog(parent, dlg.title, dlg.initialDir), dlg_(dlg), qtFilters_(qtFilters) {}

  QString chosenExtension() const {
    const qsizetype i = qtFilters_.indexOf(selectedNameFilter());
    const QString ext = i >= 0 ? filterExtension(dlg_.filters.at(i)) : QString();
    return ext.isEmpty() ? dlg_.defaultExt : ext;
  }
  void accept() override {
    if (dlg_.kind == FileDialog::Kind::Save) setDefaultSuffix(chosenExtension());
    QFileDialog::accept();
  }

 private:
  const FileDialog& dlg_;
  QStringList qtFilters_;
};
}  // namespace

bool QtDialogs::execute(FileDialog& dlg) {
  QStringList filters;
  for (const QString& f : dlg.filters) filters << qtFilter(f);
  TypedFileDialog fd(parent_, dlg, filters);
  fd.setNameFilters(filters);
  fd.setAcceptMode(dlg.kind == FileDialog::Kind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  fd.setFileMode(dlg.kind == FileDialog::Kind::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (dlg.hideReadOnly) fd.setOption(QFileDialog::ReadOnly, false);
  if (!dlg.overwritePrompt) fd.setOption(QFileDialog::DontConfirmOverwrite);
  // Open DB must be able to name a missing file so the program can say it does not exist.
  if (dlg.kind == FileDialog::Kind::Open && dlg.name == QLatin1String("OpenDialog1")) fd.setFileMode(QFileDialog::AnyFile);
  if (!dlg.fileName.isEmpty()) fd.selectFile(dlg.fileName);
  if (fd.exec() != QDialog::Accepted || fd.selectedFiles().isEmpty()) return false;
  const QString ext = dlg.kind == FileDialog::Kind::Save ? fd.chosenExtension() : dlg.defaultExt;
  dlg.fileName = withDefaultExtension(fd.selectedFiles().first(), ext);
  return true;
}

namespace {
class QtProgress : public ProgressReporter {
 public:
  QtProgress(QWidget* parent, const QString& label, qint64 total)
      : dlg_(label, QObject::tr("Cancel"), 0, 1000, parent), total_(total > 0 ? total : 1) {
    dlg_.setWindowTitle(applicationTitle());
    dlg_.setWindowModality(Qt::WindowModal);
    dlg_.setMinimumDuration(300);
    dlg_.setAutoClose(false);
    dlg_.setAutoReset(false);
  }
  bool update(qint64 done) override {
    dlg_.setValue(int(qMin<qint64>(1000, done * 1000 / total_)));
    return !dlg_.wasCanceled();
  }

 private:
  QProgressDialog dlg_;
  qint64 total_;
};

class ScriptedProgress : public ProgressReporter {
 public:
  explicit ScriptedProgress(qint64 cancelAt) : cancelAt_(cancelAt) {}
  bool update(qint64 done) override { return cancelAt_ < 0 || done < cancelAt_; }

 private:
  qint64 cancelAt_;
};
}  // namespace

std::unique_ptr<ProgressReporter> QtDialogs::progress(const QString& label, qint64 total) {
  return std::make_unique<QtProgress>(parent_, label, total);
}

void ScriptedDialogs::notice(const QString& text) { shown.push_back({Shown::Kind::Notice, text, applicationTitle()}); }

void ScriptedDialogs::messageBox(const QString& text, const QString& caption) {
  shown.push_back({Shown::Kind::MessageBox, text, caption});
}

void ScriptedDialogs::stopBox(const QString& text) { shown.push_back({Shown::Kind::StopBox, text, applicationTitle()}); }

bool ScriptedDialogs::confirm(const QString& text) {
  shown.push_back({Shown::Kind::Confirm, text, applicationTitle()});
  if (confirmAnswers.empty()) return true;
  const bool a = confirmAnswers.front();
  confirmAnswers.pop_front();
  return a;
}

bool ScriptedDialogs::execute(FileDialog& dlg) {
  shown.push_back({Shown::Kind::FileDialog, dlg.title, dlg.name});
  QString answer;
  if (!fileAnswers.empty()) {
    answer = fileAnswers.front();
    fileAnswers.pop_front();
  }
  if (!answer.isEmpty()) dlg.fileName = withDefaultExtension(answer, dlg.defaultExt);
  dialogsRun.push_back(dlg);
  return !answer.isEmpty();
}

std::unique_ptr<ProgressReporter> ScriptedDialogs::progress(const QString& label, qint64) {
  shown.push_back({Shown::Kind::Progress, label, applicationTitle()});
  return std::make_unique<ScriptedProgress>(cancelProgressAt);
}

bool ScriptedDialogs::password(const QString& prompt, QString& answer) {
  shown.push_back({Shown::Kind::Password, prompt, applicationTitle()});
  if (passwordAnswers.empty()) return false;
  answer = passwordAnswers.front();
  passwordAnswers.pop_front();
  return !answer.isNull();
}

QStringList ScriptedDialogs::texts() const {
  QStringList t;
  for (const Shown& s : shown)
    if (s.kind != Shown::Kind::FileDialog && s.kind != Shown::Kind::Progress && s.kind != Shown::Kind::Password)
      t << s.text;
  return t;
}

}  // namespace qll
