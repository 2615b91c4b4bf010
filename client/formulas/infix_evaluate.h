#pragma once

// Evaluator of the arithmetic texts that formula expansion produces: numbers, + - * /, parentheses
// and the functions ABS, ARCTAN, COS, EXP, LN, PI, SIN, SQR, SQRT. It computes while it parses,
// guards every step by a decimal-exponent test against 10^37 and 10^-37, and stops at the first
// error. It keeps no state between calls, so it may be called from anywhere.

#include <QString>

namespace client::formulas {

struct InfixResult {
    // The value the interrupted levels had reached when an error stopped the evaluation: the
    // failing step contributes 0, an operator whose right operand failed is not applied.
    // The control runs compare this value unchanged, error or not.
    double value = 0;
    // 1-based index of the character the parser was about to read when the error arose
    // (length + 1 at the end of the text); 0 on success.
    int error_pos = 0;
    // "Error:  " + message + "." for an error inside the parser, "Error:  expression followed by
    // garbage" when text remains after a complete expression; empty on success.
    QString message;
};

// Texts of any length are evaluated whole: an expanded formula easily passes 255 characters,
// and cutting it would silently compute a different formula.
InfixResult InfixEvaluate(const QString& text);

}  // namespace client::formulas
