#pragma once
// The verbs of zeltomax_tool: each takes the arguments after its name and returns the exit
// code, or -1 for arguments it does not accept (the tool then prints the usage).

namespace zeltomax_tool {

int RunPerftVerb(int argc, char** argv);
int RunEvalVerb(int argc, char** argv);
int RunBitbaseVerb(int argc, char** argv);
int RunSearchVerb(int argc, char** argv);
int RunBenchVerb(int argc, char** argv);
int RunTbProbeVerb(int argc, char** argv);

}  // namespace zeltomax_tool
