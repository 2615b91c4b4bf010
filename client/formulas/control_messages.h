#pragma once

// The texts the control runs show, for the windows that run them. Each is used exactly as it
// stands (the spelling is the reporting system's own).

#include <QString>

namespace client::formulas::control_messages {

// In-form control (data-entry window, button "Контроль").
inline const QString kDataNotSaved = QStringLiteral("Дані не збережено! Контроль неможливий!");
inline const QString kInFormQuestion = QStringLiteral("Проконтролювати введені дані?");
inline const QString kInFormQuestionCaption = QStringLiteral("Завершення роботи ");   // trailing blank
inline const QString kNoFormulas = QStringLiteral("Для даної форми немає контрольних формул");
inline const QString kNoErrors = QStringLiteral("Обробка даних закінчена. Помилок не виявлено.");

// Inter-form control (main window, button "Міжформовий контроль").
inline const QString kEnterPeriod = QStringLiteral("Введіть період!");
inline const QString kEnterReportingType = QStringLiteral("Введіть форму звітності!");
inline const QString kInterFormQuestion =
    QStringLiteral("Розрахувати та проконтролювати дані між формами по об'єкту?");
inline const QString kInterFormQuestionCaption = QStringLiteral("Контроль");
inline const QString kNoPairs = QStringLiteral("Немає формул в контрольних формах на даний період");
inline const QString kNoDeviations = QStringLiteral("Немає відхилень!");
// A null where the run reads a number.
inline const QString kConversionError = QStringLiteral("Вкажіть форму звітності!");

// The progress window of both runs.
inline const QString kProgressCaption = QStringLiteral("Розрахунок  (Esc-вихід)");   // two blanks

}  // namespace client::formulas::control_messages
