// The controls mirror: stores the values of the input widgets inside registered containers as
// one named value per widget in a settings-store key, and puts them back. The main window keeps
// one so that a named scan profile carries the whole state of its criteria and filter pages.
//
// Value name: the widget's objectName. The class decides what is stored; it is compared exactly
// (a subclass matches nothing and is left alone):
//   QCheckBox         integer 1 / 0         ToggleSwitch    integer 1 / 0
//   QLineEdit         string text           QSpinBox        integer value
//   QComboBox         integer current index (-1: none) when not editable, string text when editable
//   QDateTimeEdit, QDateEdit, QTimeEdit     string "yyyy-MM-dd HH:mm" (always these separators)
//   QPlainTextEdit    string, lines joined by CR LF
// Containers: QWidget, QFrame, QGroupBox (and QScrollArea through its inner widget) that hold at
// least one child widget are walked depth first; any other widget is never walked. A widget whose
// dynamic property "tag" shares a bit with the skip mask is left out, its children too.
#pragma once

#include <QCheckBox>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

class QWidget;

// The on/off switch of the forms: a check box under its own class name, stored as its state.
class ToggleSwitch : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;
};

class TControlsRegistry {
public:
    explicit TControlsRegistry(int32_t skipMask);
    ~TControlsRegistry();
    TControlsRegistry(const TControlsRegistry &) = delete;
    TControlsRegistry &operator=(const TControlsRegistry &) = delete;

    // Appends a container (not owned; a container added twice is walked twice).
    void AddControl(QWidget *container);

    // Writes every stored widget into key (a path below HKEY_CURRENT_USER, such as
    // RegistrySubKeyPath("Profiles\\name")), creating it; values of other names in the key stay.
    // Saves the file before returning. Throws platform::ERegistryException when it cannot.
    void SaveControls(const QString &key);

    // Reads the values back into the widgets. A value that is missing, of another type or not
    // parsable is skipped (that widget keeps its value) and the skipped names are logged in one
    // Warning; a missing key changes nothing and is not created. Returns the skipped names.
    QStringList LoadControls(const QString &key);

    // The date-time text of a stored picker, and its reading (also "yyyy-MM-dd HH:mm:ss" and
    // one-digit month, day and hour); an invalid QDateTime when the text is not one.
    static QString DateTimeText(const class QDateTime &value);
    static class QDateTime ParseDateTimeText(const QString &text);

private:
    int32_t skipMask_;
    QList<QWidget *> containers_;
};
