// Cost of evaluating compiled values (ns per evaluation) and document read
// throughput (bytes per second).

#include <benchmark/benchmark.h>

#include <string>

#include "Src/bulletml/boost_xml_manager.h"
#include "Src/bulletml/node_number.h"
#include "Src/bulletml/system_variables.h"
#include "Src/bulletml/token_calculator.h"
#include "Src/bulletml/xml_reader.h"

namespace {

// Stands in for the engine's clock: a constant reader, so the system variable benchmarks time the
// lookup and the call rather than any real measurement.
double frameRate() { return 60.0; }

// Sets up the global evaluation state for the lifetime of one benchmark. The context is given the
// addresses of this object's own members, so the object must outlive every evaluation.
class Context {
public:
    Context() {
        // Slots hold 0, 1.5, 3, 4.5 and so on, so parameters are mostly distinct and partly
        // fractional.
        for (int i = 0; i < kParamBlockSlots; ++i) params_[i] = i * 1.5;
        locals_[NameId::intern("a")] = 2;
        evaluationContext = EvaluationContext{params_, &locals_, nullptr};
        setSystemVariableReader(2, &frameRate);  // "_fps"
    }
    ~Context() {
        // Cleared before the members are destroyed, so the global context does not keep pointing
        // at them, and the next benchmark starts from an empty one.
        evaluationContext = EvaluationContext{};
        setSystemVariableReader(2, nullptr);
    }

private:
    double params_[kParamBlockSlots];
    LocalVariableMap locals_;
};

void evaluate(benchmark::State& state, const char* text) {
    const Context context;
    // Looked up once, outside the loop, so the text's compilation is not part of the time per
    // evaluation.
    const BulletML_Node_Number* number = BulletML_Node_Number::forText(text);
    for (auto _ : state) {
        benchmark::DoNotOptimize(number->evaluate());
    }
}

void BM_EvaluateConstant(benchmark::State& state) { evaluate(state, "2.5"); }
void BM_EvaluateParameter(benchmark::State& state) { evaluate(state, "$3"); }
void BM_EvaluateSystemVariable(benchmark::State& state) { evaluate(state, "$_fps"); }
void BM_EvaluateSystemVariableInExpression(benchmark::State& state) {
    evaluate(state, "$_fps*2");
}
// Ten tokens as written: $1 * 2 + $2 % 3 - $a
void BM_EvaluateTenTokenFormula(benchmark::State& state) { evaluate(state, "$1*2+$2%3-$a"); }

BENCHMARK(BM_EvaluateConstant);
BENCHMARK(BM_EvaluateParameter);
BENCHMARK(BM_EvaluateSystemVariable);
BENCHMARK(BM_EvaluateSystemVariableInExpression);
BENCHMARK(BM_EvaluateTenTokenFormula);

void BM_CompileExpression(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh token list each round: parsing starts from empty, and the list's allocations
        // count in the time. It is declared before the calculator that holds its address, so it
        // outlives it.
        std::vector<CalcToken> tokens;
        TokenCalculator calculator(&tokens);
        calculator.parse("($1*2+$2%3-$a)/(@_hp-gt0)");
        benchmark::DoNotOptimize(calculator.link());
    }
}
BENCHMARK(BM_CompileExpression);

// A pattern document of typical shape, repeated to about 1 MB.
std::string makeDocument() {
    std::string body;
    // The size is tested before each append, so the body ends at or just past 1048576 bytes,
    // always with a whole action. The index makes each label and repeat count different.
    for (int i = 0; body.size() < (1u << 20); ++i) {
        const std::string n = std::to_string(i);
        body += "<action label=\"a" + n + "\">\n  <repeat><times>$1+" + n +
                "</times>\n    <action>\n      <fire><direction type=\"aim\">" + n +
                "</direction><speed>$2*1.5</speed><bullet/></fire>\n"
                "      <!-- wait a little -->\n      <wait>10</wait>\n    </action>\n"
                "  </repeat>\n</action>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<exbulletml>" + body + "</exbulletml>\n";
}

class CountingSink : public XmlEventSink {
public:
    void startElement(std::wstring_view, const XmlAttributeMap& attributes) override {
        // An element counts once plus once per attribute: a direction tag with its type adds 2.
        events += 1 + attributes.size();
    }
    void endElement(std::wstring_view) override { ++events; }
    void characters(std::wstring_view) override { ++events; }
    size_t events = 0;
};

// The reader alone over decoded text.
void BM_ReadDocument(benchmark::State& state) {
    const std::string document = makeDocument();
    // Widening byte by byte is correct only because the document is pure ASCII. It happens before
    // the loop, so decoding is not timed.
    const std::wstring text(document.begin(), document.end());
    for (auto _ : state) {
        CountingSink sink;
        benchmark::DoNotOptimize(parseXml(text, sink));
        benchmark::DoNotOptimize(sink.events);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(document.size()));
}
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond);

// UTF-8 decoding, the reader, the content handler and the handler base.
void BM_ParseDocumentThroughHandler(benchmark::State& state) {
    const std::string document = makeDocument();
    BoostXMLManager manager(nullptr);
    for (auto _ : state) {
        // Takes the undecoded bytes. Document and byte count match the reader benchmark, so the
        // two rates compare directly.
        benchmark::DoNotOptimize(manager.parseText(L"bench.xml", document));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(document.size()));
}
BENCHMARK(BM_ParseDocumentThroughHandler)->Unit(benchmark::kMillisecond);

}  // namespace
