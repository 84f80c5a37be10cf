/*
 * Fills and prints the decoded fields of one frame. setCallsign() stores a bounded, terminated
 * copy and sets its flag; clear() resets every field except parity; describe() builds one debug
 * line through the DescribeText helper, which appends a label and value only for fields whose flag
 * is set, in a fixed order, ending with the receive time.
 */
#include "pipeline/ModesData.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace vantrel {

namespace {

// Appends "label value" pairs in the C locale; doubles in the default six-significant-digit form.
class DescribeText {
  public:
    DescribeText(const ModesData& data, std::string& out) : data(data), out(out) {}

    void text(std::string_view s) { out.append(s); }
    void value(const char* label, int32_t v) { format(label, "%" PRId32, v); }
    void value(const char* label, uint32_t v) { format(label, "%" PRIu32, v); }
    // %g gives six significant digits: 51.5 prints as "51.5", 123456789.0 as "1.23457e+08".
    void value(const char* label, double v) { format(label, "%g", v); }
    // A bool prints as 1 or 0.
    void value(const char* label, bool v) { format(label, "%d", v ? 1 : 0); }

    // The label and value only while the field's flag is set.
    template <typename T>
    void field(ModesFlag flag, const char* label, T v) {
        if (data.has(flag)) {
            value(label, v);
        }
    }

    template <typename... Args>
    void format(const char* label, const char* spec, Args... args) {
        // n is what snprintf would have written: a negative result appends nothing, and longer
        // output is cut to 47 characters, the 48th byte holding the terminator; an n of 60 appends
        // 47.
        char buffer[48];
        const int n = std::snprintf(buffer, sizeof buffer, spec, args...);
        out.append(label);
        out.append(buffer, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
    }

  private:
    const ModesData& data;
    std::string& out;
};

}  // namespace

void ModesData::setCallsign(std::string_view text) {
    // Text longer than maxCallsign characters is cut to that many.
    callsignLength = static_cast<uint8_t>(std::min(text.size(), maxCallsign));
    std::copy_n(text.data(), callsignLength, callsign.data());
    callsign[callsignLength] = '\0';
    set(ModesFlag::CALLSIGN);
}

void ModesData::clear() {
    // parity is saved before the reset and put back after it.
    const uint32_t keptParity = parity;
    *this = ModesData{};
    parity = keptParity;
}

std::string ModesData::describe() const {
    std::string out;
    out.reserve(256);
    DescribeText d(*this, out);
    d.value("DF", df);
    // The type is printed only for DF 17, 18 and 19.
    if (df == 17 || df == 18 || df == 19) {
        d.value(" Type ", type);
    }
    // ICAO as at least six uppercase hex digits, zero-padded: 0x4B1 prints "0004B1".
    d.format(" ICAO: ", "%06" PRIX32, icao);

    using F = ModesFlag;
    if (has(F::CALLSIGN)) {
        d.text(" CALLSIGN ");
        d.text(callsignText());
    }
    d.field(F::CAT, " CAT ", cat);
    d.field(F::CAT2, " CAT2 ", cat2);
    d.field(F::FS, " FS ", fs);
    d.field(F::CA, " CA ", ca);
    d.field(F::CF, " CF ", cf);
    d.field(F::DR, " DR ", dr);
    d.field(F::UM, " UM ", um);
    if (has(F::SQUAWK)) {
        // Squawk as at least four hex digits: 0x7700 prints "7700".
        d.format(" SQUAWK ", "%04" PRIX32, squawk);
    }
    d.field(F::LAT, " LAT ", lat);
    d.field(F::LON, " LON ", lon);
    d.field(F::NIC, " NIC ", nic);
    d.field(F::NUCR, " NUCR ", nucr);
    d.field(F::ALTITUDE, " ALTITUDE ", altitude);
    d.field(F::MBIT, " MBIT ", mbit);
    d.field(F::QBIT, " QBIT ", qbit);
    d.field(F::GNSS, " GNSS ", gnss);
    d.field(F::VSRC, " VSRC ", vsrc);
    d.field(F::VR, " VR ", vr);
    d.field(F::TT, " TT ", tt);
    d.field(F::AST, " AST ", ast);
    d.field(F::IAS, " IAS ", ias);
    d.field(F::TAS, " TAS ", tas);
    d.field(F::GS, " GS ", gs);
    d.field(F::PA, " PA ", pa);
    d.field(F::ACAS, " ACAS ", acas);
    d.field(F::ALRT, " ALRT ", alrt);
    d.field(F::SPI, " SPI ", spi);
    d.field(F::GR, " GR ", gr);
    d.field(F::IC, " IC ", ic);
    if (has(F::IISI)) {
        // iisi values 0 to 15 print as II; 16 and above print as SI less 16, so 20 prints " SI 4".
        if (iisi < 16) {
            d.value(" II ", iisi);
        } else {
            d.value(" SI ", iisi - 16);
        }
    }
    d.field(F::SSC, " SSC ", ssc);
    d.field(F::IFR, " IFR ", ifr);
    d.field(F::TS, " TS ", ts);
    d.field(F::RI, " RI ", ri);
    d.field(F::CC, " CC ", cc);
    d.field(F::SL, " SL ", sl);
    d.field(F::PS, " PS ", ps);
    d.field(F::CPR, " CPR ", cpr);
    d.field(F::WDIR, " WDIR ", wdir);
    d.field(F::WSPD, " WSPD ", wspd);
    d.field(F::TEMP, " TEMP ", temp);
    d.field(F::PRESSURE, " PRESSURE ", pressure);
    d.field(F::MCP, " MCP ", mcp);
    d.field(F::MCPS, " MCPS ", mcps);
    d.field(F::FMS, " FMS ", fms);
    d.field(F::QNH, " QNH ", qnh);
    d.field(F::FCU, " FCU ", fcu);
    d.field(F::RA, " RA ", ra);
    d.field(F::TR, " TR ", tr);
    d.field(F::MACH, " MACH ", mach);
    d.field(F::HDG, " HDG ", hdg);
    d.field(F::HAE, " HAE ", hae);
    d.field(F::HAB, " HAB ", hab);
    d.field(F::HRD, " HRD ", hrd);
    d.field(F::THDG, " THDG ", thdg);
    d.field(F::TTRK, " TTRK ", ttrk);
    d.field(F::AP, " AP ", ap);
    d.field(F::VNAV, " VNAV ", vnav);
    d.field(F::AHOLD, " AHOLD ", ahold);
    d.field(F::APPR, " APPR ", appr);
    d.field(F::TCAS, " TCAS ", tcas);
    d.field(F::TAT, " TAT ", tat);
    d.field(F::VMI, " VMI ", vmi);
    d.field(F::HDA, " HDA ", hda);
    d.field(F::HMI, " HMI ", hmi);
    d.field(F::TCASRUN, " TCASRUN ", tcasrun);

    // These flags print their label alone, with no value.
    static constexpr struct {
        ModesFlag flag;
        const char* label;
    } kinds[] = {{F::BDS20, " BDS20"}, {F::BDS40, " BDS40"}, {F::BDS44, " BDS44"}, {F::BDS50, " BDS50"},
                 {F::BDS60, " BDS60"}, {F::BDS61, " BDS61"}, {F::BDS65, " BDS65"}, {F::FMT30, " FMT30"}};
    for (const auto& kind : kinds) {
        if (has(kind.flag)) {
            d.text(kind.label);
        }
    }
    // The receive time is always printed, last.
    d.value(" RECEIVE TIME ", receiveTime);
    return out;
}

}  // namespace vantrel
