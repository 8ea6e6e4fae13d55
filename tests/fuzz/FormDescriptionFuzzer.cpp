// The form-description parser on any text. It gives a description or
// EFormDescriptionError, never another exception; and every property of a
// description it accepts can be read with each typed read, which gives the
// value or EFormDescriptionError.
#include "FuzzCheck.h"

#include "FormDescription.h"

#include <cstdint>
#include <string_view>

namespace {

template <typename TRead>
void TryRead(TRead Read, const TFormProperty& Property)
{
    try {
        Read(Property);
    } catch (const EFormDescriptionError& Error) {
        FUZZ_CHECK(*Error.what() != '\0');
    }
}

void ReadEveryProperty(const TFormObjectDescription& Object)
{
    FUZZ_CHECK(!Object.Name.empty() && !Object.ClassName.empty());
    for (const TFormProperty& Property : Object.Properties) {
        FUZZ_CHECK(!Property.Name.empty());
        TryRead(FormInteger, Property);
        TryRead(FormString, Property);
        TryRead(FormIdentifier, Property);
        TryRead(FormBoolean, Property);
        TryRead(FormSet, Property);
        TryRead(FormStringList, Property);
    }
    for (const TFormObjectDescription& Child : Object.Children)
        ReadEveryProperty(Child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    try {
        ReadEveryProperty(ParseFormDescription(Text));
    } catch (const EFormDescriptionError& Error) {
        FUZZ_CHECK(std::string_view(Error.what()).find("line ") != std::string_view::npos);
    }
    return 0;
}
