// tessivo-report: reads run files and tells how memory went, with a trend verdict.
#include <iostream>
#include <string>
#include <vector>

#include "probes/platform.h"
#include "report/report.h"

int main(int argc, char** argv) {
    // On Windows the words come from the UTF-16 command line, so characters outside the ANSI code
    // page survive; argv is read only when that split fails.
    const std::vector<std::string> arguments = tessivo::platform::program_arguments(argc, argv);
    const tessivo::ReportCommand command = tessivo::read_report_command(arguments);
    switch (command.action) {
        case tessivo::ReportAction::show_help:
            std::cout << tessivo::report_usage_text();
            return 0;
        case tessivo::ReportAction::show_version:
            std::cout << tessivo::report_version_text();
            return 0;
        case tessivo::ReportAction::fail:
            std::cerr << "tessivo-report: " << command.error << "\n";
            return 2;
        case tessivo::ReportAction::report:
            break;
    }
    // Only the report action falls through to here, and whatever run_report returns becomes the
    // exit status.
    return tessivo::run_report(command.options, std::cout, std::cerr);
}
