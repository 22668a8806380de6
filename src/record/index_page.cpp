/*
 * Builds the run's index page as one HTML string: a head whose content security policy admits the
 * inline style and script only by their SHA-256 hashes, then the sections in a fixed order, then
 * the sorting script. The policy is computed once and reused, so kStyle and kScript must reach the
 * page byte for byte as hashed. kOutcomes and OutcomeClass give the sections one shared mapping
 * from a step outcome to the colour class the style defines.
 */
#include "record/index_page.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "record/html_text.h"
#include "record/page_sections.h"
#include "record/record_format.h"
#include "record/record_view.h"

namespace {

// Colours name the outcome the same way in the counts, the bars and the
// failure table: fill for SVG shapes, color for text.
const char kStyle[] =
    "body{font:14px/1.45 system-ui,sans-serif;color:#1f2328;background:#fff;margin:0 auto;"
    "max-width:1100px;padding:1em 1.5em}"
    "h1{font-size:1.6em;margin:.2em 0}h2{font-size:1.2em;margin:1.6em 0 .5em;"
    "border-bottom:1px solid #d0d7de}h3{font-size:1em;margin:1.2em 0 .3em}"
    "small,.note{color:#59636e}code{font:12px ui-monospace,monospace}"
    ".badge{display:inline-block;padding:.05em .5em;border-radius:.3em;color:#fff;"
    "font-size:.8em;vertical-align:middle}"
    ".e-completed{background:#1a7f37}.e-running{background:#0969da}"
    ".e-stick-full{background:#bc4c00}.e-stopped-by-signal{background:#9a6700}"
    ".e-stick-pulled{background:#8250df}.e-abnormal{background:#cf222e}"
    ".e-unknown{background:#59636e}"
    "dl{display:grid;grid-template-columns:max-content 1fr;gap:.1em 1.2em;margin:.6em 0}"
    "dt{color:#59636e}dd{margin:0;overflow-wrap:anywhere}"
    "#counts span{font-weight:600;margin-right:1em}"
    ".o-done{color:#1a7f37;fill:#2da44e}.o-failed{color:#cf222e;fill:#cf222e}"
    ".o-timed-out{color:#bc4c00;fill:#e16f24}.o-skipped{color:#59636e;fill:#afb8c1}"
    ".o-other{color:#59636e;fill:#818b98}.o-running{color:#0969da;fill:#54aeff}"
    ".rot{fill:#8250df;color:#8250df}svg{display:block;max-width:100%;height:auto}"
    "svg text{font:12px system-ui,sans-serif;fill:#1f2328}svg .grid{stroke:#d8dee4}"
    "svg .note{fill:#59636e}svg .mark{fill:#cf222e;font-weight:700}"
    "table{border-collapse:collapse;margin:.3em 0}th,td{padding:.15em .7em;text-align:left;"
    "vertical-align:top;border-bottom:1px solid #eaeef2;overflow-wrap:anywhere}"
    "th{background:#f6f8fa}.n{text-align:right;white-space:nowrap}tfoot td{color:#59636e}"
    "table.sortable th{cursor:pointer}img{max-width:100%;border:1px solid #d0d7de}";

// Sorting only: every table reads the same without it.
const char kScript[] =
    "document.querySelectorAll('table.sortable th').forEach(function(th){"
    "th.tabIndex=0;th.addEventListener('click',function(){"
    "var body=th.closest('table').tBodies[0],i=th.cellIndex,"
    "down=th.dataset.order!=='down';th.dataset.order=down?'down':'up';"
    "var rows=Array.prototype.slice.call(body.rows);rows.sort(function(a,b){"
    "var p=a.cells[i],q=b.cells[i],d=(p.dataset.v!==undefined&&q.dataset.v!==undefined)?"
    "p.dataset.v-q.dataset.v:p.textContent.localeCompare(q.textContent);"
    "return down?-d:d;});rows.forEach(function(r){body.appendChild(r);});});});";

// The source of an inline block for the page's content security policy.
std::string HashSource(const char* text, size_t length)
{
    // SHA256_DIGEST_LENGTH is 32 bytes.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text), length, digest);
    // Base64 takes 4 characters per 3 bytes, rounded up, plus the terminating NUL that
    // EVP_EncodeBlock writes: for 32 bytes, 11 groups give 44 characters and 45 bytes in all.
    unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
    // The CSP hash-source form: quoted, the algorithm, a dash, then the base64 digest.
    return "'sha256-" + std::string(reinterpret_cast<char*>(base64)) + "'";
}

// The browser runs only the page's own script and style and fetches
// nothing but the output folder's files: even a name that got past the
// escaping could run nothing and reach nowhere.
const std::string& SecurityPolicy()
{
    // Hashed without the arrays' terminating NUL, so the hash covers exactly what `out += kStyle`
    // and `out += kScript` append. Any byte added inside the style or script element, even
    // whitespace, would no longer match, and the browser would drop that block.
    static const std::string policy =
        "default-src 'none'; img-src 'self' file:; style-src " +
        HashSource(kStyle, sizeof kStyle - 1) + "; script-src " +
        HashSource(kScript, sizeof kScript - 1) + "; base-uri 'none'; form-action 'none'";
    return policy;
}

void AppendHead(std::string& out, const nlohmann::json& run)
{
    // The policy comes before the style and script it governs.
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    out += SecurityPolicy();
    out += "\">\n<meta name=\"viewport\" content=\"width=device-width\">\n<title>";
    // The title falls back to the tool when there is no folder; both may be empty, leaving only ":
    // " and the ending.
    const std::string folder = TextField(run, "folder");
    AppendText(out, folder.empty() ? TextField(run, "tool") : folder);
    out += ": ";
    const std::string ending = TextField(run, "ending");
    AppendText(out, ending.empty() ? "unknown ending" : ending);
    out += "</title>\n<style>";
    // Nothing may stand between the tags and kStyle: the hash covers the element's whole content.
    out += kStyle;
    out += "</style>\n</head>\n<body>\n";
}

}  // namespace

// Index-aligned with the classes in OutcomeClass: reordering one means reordering the other.
const char* const kOutcomes[4] = {"done", "failed", "skipped", "timed out"};

const char* OutcomeClass(const std::string& outcome)
{
    // Each entry names a class kStyle defines; "timed out", for example, becomes "o-timed-out".
    static const char* const classes[4] = {"o-done", "o-failed", "o-skipped", "o-timed-out"};
    for (size_t i = 0; i < 4; ++i) {
        if (outcome == kOutcomes[i])
            return classes[i];
    }
    // Any other outcome, the empty one included, gets the neutral grey class.
    return "o-other";
}

std::string StepName(const nlohmann::json& step)
{
    const std::string name = TextField(step, "name");
    // A missing, non-text or empty name all give the same placeholder.
    return name.empty() ? "(unnamed step)" : name;
}

std::string RenderIndexPage(const nlohmann::json& run, const std::vector<RecordedFile>& files)
{
    std::string out;
    // 64 KiB up front saves repeated regrowth on a typical page; a larger page still grows as
    // needed.
    out.reserve(64 * 1024);
    // The order of these calls is the order of the sections on the page.
    AppendHead(out, run);
    AppendTop(out, run);
    AppendTimeline(out, run);
    AppendCycles(out, run);
    AppendScreenshot(out, run);
    AppendFailures(out, run);
    AppendCollected(out, files);
    // Placed last so every sortable table already exists when the script's querySelectorAll runs.
    out += "<script>";
    out += kScript;
    out += "</script>\n</body>\n</html>\n";
    return out;
}
