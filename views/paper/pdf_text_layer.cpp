#include "views/paper/pdf_text_layer.h"

#include "platform/files/errors.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace pdf_text_layer
{

namespace
{

using Token = QPDFTokenizer::Token;

std::string span(const QString& text)
{
    QByteArray hex("FEFF");
    for (const QChar c : text)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return "/Span <</ActualText <" + hex.toStdString() + ">>> BDC\n";
}

// The marker that three colour components set, or -1 for any other colour.
int marker_of(const std::vector<const Token*>& operands)
{
    if (operands.size() != 3)
        return -1;
    int levels[3] = {};
    for (int i = 0; i < 3; ++i) {
        const Token& operand = *operands[size_t(i)];
        if (operand.getType() != QPDFTokenizer::tt_integer && operand.getType() != QPDFTokenizer::tt_real)
            return -1;
        bool ok = false;
        const double scaled = QByteArray::fromStdString(operand.getValue()).toDouble(&ok) * 255;
        const long level = std::lround(scaled);
        if (!ok || std::abs(scaled - double(level)) > 0.01)
            return -1;
        levels[i] = int(level);
    }
    const auto [red, green, blue] = levels;
    if (red < 1 || red > 4 || green < 0 || green > 3 || blue < 0 || blue > 3)
        return -1;
    return (red - 1) | (green << 2) | (blue << 4);
}

// Which cluster the document's text objects have reached, across its pages.
struct Cursor {
    qsizetype next = 0;
    int last_marker = -1;
    bool last_marked = false;
};

// Passes one page's content through, with each text object drawn in a marker colour inside the span of
// its cluster's text. The tokens since the last operator wait for it, since the operator decides
// whether they are written: a span Qt opens inside ours is dropped whole.
class MarkFilter final : public QPDFObjectHandle::TokenFilter
{
public:
    MarkFilter(const QStringList& texts, Cursor* cursor)
        : texts(texts)
        , cursor(cursor)
    {
    }
    Q_DISABLE_COPY_MOVE(MarkFilter)
    ~MarkFilter() override = default;

    bool changed() const { return marked; }

    void handleToken(const Token& token) override
    {
        switch (token.getType()) {
        case QPDFTokenizer::tt_word:
            operate(token);
            break;
        case QPDFTokenizer::tt_eof:
            break;
        default:
            pending.push_back(token);
        }
    }

    void handleEOF() override
    {
        write_pending();
        // A text object still open at the end is closed with the page, and so is its span.
        if (in_span)
            close_span();
    }

private:
    // The operands waiting for their operator, without the spaces and comments between them.
    std::vector<const Token*> operands() const
    {
        std::vector<const Token*> found;
        for (const Token& token : pending) {
            if (token.getType() != QPDFTokenizer::tt_space && token.getType() != QPDFTokenizer::tt_comment)
                found.push_back(&token);
        }
        return found;
    }

    void write_pending()
    {
        for (const Token& token : pending)
            writeToken(token);
        pending.clear();
    }

    void close_span()
    {
        for (int i = 0; i <= inner_spans; ++i)
            write("\nEMC");
        in_span = false;
        inner_spans = 0;
    }

    void operate(const Token& op)
    {
        const std::string& word = op.getValue();
        // Qt wraps the second drawing of a glyph it emboldens in a span of no text; inside ours, that
        // span would end the cluster's text before its end.
        if (in_span && word == "BDC") {
            const std::vector<const Token*> args = operands();
            if (!args.empty() && args.front()->getType() == QPDFTokenizer::tt_name
                && args.front()->getValue() == "/Span") {
                ++inner_spans;
                pending.clear();
                return;
            }
        }
        if (in_span && word == "EMC" && inner_spans > 0) {
            --inner_spans;
            pending.clear();
            return;
        }
        if (word == "sc" || word == "scn" || word == "rg") {
            colour = marker_of(operands());
        } else if (word == "g" || word == "k" || word == "cs" || word == "Q") {
            // Another colour, or a restored state whose colour this reading does not know.
            colour = -1;
        }
        write_pending();
        if (word == "BT")
            begin_text();
        writeToken(op);
        if (word == "ET" && in_span)
            close_span();
    }

    void begin_text()
    {
        if (colour >= 0) {
            QString text;
            bool placed = false;
            if (cursor->last_marked && colour == cursor->last_marker) {
                // The same cluster, in its next font: its text was given with the first.
                placed = true;
            } else {
                qsizetype k = cursor->next;
                while (k < texts.size() && k % MARKERS != colour)
                    ++k;
                if (k < texts.size()) {
                    text = texts[k];
                    cursor->next = k + 1;
                    placed = true;
                }
            }
            if (placed) {
                write(span(text));
                in_span = true;
                marked = true;
            }
            cursor->last_marker = colour;
        }
        cursor->last_marked = colour >= 0;
    }

    const QStringList& texts;
    Cursor* cursor;
    std::vector<Token> pending;
    int colour = -1;
    bool in_span = false;
    int inner_spans = 0;
    bool marked = false;
};

} // namespace

QColor marker(qsizetype index)
{
    const int k = int(index % MARKERS);
    return QColor(1 + (k & 3), (k >> 2) & 3, (k >> 4) & 3);
}

bool mark_clusters(QByteArray* pdf, const QStringList& texts, QString* error)
{
    if (texts.isEmpty())
        return true;
    try {
        QPDF document;
        document.setSuppressWarnings(true);
        // What qpdf would repair is a file Qt did not write: it is left as it came.
        document.setAttemptRecovery(false);
        document.processMemoryFile("sheet.pdf", pdf->constData(), size_t(pdf->size()));
        Cursor cursor;
        bool changed = false;
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(document).getAllPages()) {
            MarkFilter filter(texts, &cursor);
            std::string content;
            Pl_String out("marked page", nullptr, content);
            page.filterContents(&filter, &out);
            if (!filter.changed())
                continue;
            page.getObjectHandle().replaceKey("/Contents", QPDFObjectHandle::newStream(&document, content));
            changed = true;
        }
        if (document.anyWarnings()) {
            set_error(error, QStringLiteral("qpdf found faults in the file"));
            return false;
        }
        if (!changed)
            return true;
        QPDFWriter writer(document);
        writer.setOutputMemory();
        // The same sheet gives the same bytes.
        writer.setDeterministicID(true);
        writer.write();
        const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
        *pdf = QByteArray(reinterpret_cast<const char*>(written->getBuffer()), qsizetype(written->getSize()));
        return true;
    } catch (const std::exception& e) {
        set_error(error, QString::fromStdString(e.what()));
        return false;
    }
}

} // namespace pdf_text_layer
