#pragma once
// The lines a rich text breaks into at a width, as a label lays it out, with the no-break marks
// of a kept-together part read as a plain space and nothing. Header-only: for Qt test binaries.
#include <QFont>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <optional>
#include <vector>

namespace tarsel_testing {

struct TextLines {
    std::vector<QString> lines;
    double height = 0.0;  // the laid-out text's height
};

inline TextLines text_lines(const QString& html, double width, const std::optional<QFont>& font = {},
                            double margin = 0.0) {
    QTextDocument doc;
    if (font) doc.setDefaultFont(*font);
    doc.setDocumentMargin(margin);
    doc.setHtml(html);
    doc.setTextWidth(width);
    TextLines out;
    out.height = doc.size().height();  // lays the document out
    std::vector<QString>& lines = out.lines;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (int i = 0; i < b.layout()->lineCount(); ++i)
            lines.push_back(b.text()
                                .mid(b.layout()->lineAt(i).textStart(), b.layout()->lineAt(i).textLength())
                                .replace(QChar(0xA0), ' ')
                                .remove(QChar(0x2060))
                                .remove(QChar(0xFEFF)));
    return out;
}

}  // namespace tarsel_testing
