// SPDX-License-Identifier: MIT
#include "MeasuredFactWords.h"

#include "Hex.h"

std::string DevicePathWords(const TDevicePath& Path)
{
    if (!Path.BadNode)
        return Path.Text;
    return Path.Text + (Path.Text.empty() ? "" : "/") + "(bad node)";
}

std::string ProofWords(TDataProof Proof)
{
    switch (Proof) {
    case TDataProof::Differs:
        return "unproven";
    case TDataProof::NoBank:
        return "unproven, no bank to check it in";
    case TDataProof::Proven:
    case TDataProof::NotCovered:
        break;
    }
    return {};
}

std::string EventTypeWords(std::uint32_t Type)
{
    const std::string Name = EventTypeName(Type);
    return Name.empty() ? "event type 0x" + HexText(Type) : Name;
}

std::string FactProblemWords(const TFactProblem& Problem)
{
    const std::string Type = EventTypeWords(Problem.Type) + ": ";
    switch (Problem.Kind) {
    case TFactProblemKind::Unreadable:
        return Type + Problem.What + " (byte " + std::to_string(Problem.Offset) + " of its data)";
    case TFactProblemKind::DigestDiffers: {
        std::string Banks;
        for (std::size_t I = 0; I < Problem.Banks.size(); ++I) {
            const std::string Name = AlgorithmName(Problem.Banks[I]);
            Banks += (I == 0 ? "" : I + 1 == Problem.Banks.size() ? " and " : ", ") +
                     (Name.empty() ? "algorithm 0x" + HexText(Problem.Banks[I]) : Name);
        }
        return Type + "its data is not what its " + Banks + (Problem.Banks.size() == 1 ? " digest is" : " digests are") +
               " of, so no fact is read from it";
    }
    case TFactProblemKind::WrongVendor:
        return Type + "the variable \"" + Problem.Name + "\" is not of its vendor " + Problem.Expected +
               ", so it is not the one that sets the policy";
    case TFactProblemKind::WrongPcr:
        return Type + "the variable \"" + Problem.Name + "\" belongs in PCR " + std::to_string(Problem.ExpectedPcr) +
               ", not PCR " + std::to_string(Problem.Pcr);
    case TFactProblemKind::MeasuredTwice:
        return Type + "the variable \"" + Problem.Name + "\" was measured before, in event " +
               std::to_string(Problem.Earlier) + "; the first is the one shown";
    }
    return Type;
}

std::string BootEventKindKey(TBootEventKind Kind)
{
    switch (Kind) {
    case TBootEventKind::BootOrder:
        return "boot_order";
    case TBootEventKind::BootOption:
        return "boot_option";
    case TBootEventKind::BootVariable:
        return "boot_variable";
    case TBootEventKind::HandoffTables:
        return "handoff_tables";
    case TBootEventKind::BootApplication:
        return "boot_application";
    case TBootEventKind::Gpt:
        return "gpt";
    case TBootEventKind::Action:
        return "action";
    case TBootEventKind::GrubCommand:
        return "grub_command";
    case TBootEventKind::KernelCommandLine:
        return "kernel_command_line";
    case TBootEventKind::ModuleCommandLine:
        return "module_command_line";
    case TBootEventKind::LoadedFile:
        return "loaded_file";
    case TBootEventKind::MokVariable:
        return "mok_variable";
    case TBootEventKind::EventTag:
        return "event_tag";
    case TBootEventKind::Separator:
        return "separator";
    case TBootEventKind::Other:
        break;
    }
    return "other";
}
