import type { CheckedInstaller, ToolOffer, ToolListEntry } from "../../records";

export function toolStatus(fields: Partial<ToolListEntry> = {}): ToolListEntry {
  return {
    id: "capframex",
    name: "CapFrameX",
    description: "Zeichnet Frametimes auf und vergleicht Messungen.",
    features: ["Durchschnitts-FPS"],
    publisher: "CXWorld (Open Source)",
    page: "https://github.com/CXWorld/CapFrameX/releases",
    hint: "Neuere Versionen brauchen die .NET Desktop Runtime von Microsoft.",
    viaBrowser: false,
    installed: false,
    running: false,
    parts: [{ name: "CapFrameX", installed: false, version: null }],
    ready: null,
    ...fields,
  };
}

export function installer(fields: Partial<CheckedInstaller> = {}): CheckedInstaller {
  return {
    path: "C:\\d\\setup.exe",
    sha256: "ab12",
    hash_confirmed: true,
    signer: null,
    ...fields,
  };
}

export function toolOffer(fields: Partial<ToolOffer> = {}): ToolOffer {
  return {
    url: "https://github.com/x/setup.zip",
    host: "github.com",
    file: "setup.zip",
    version: "v1.7.2",
    size: 5 * 1024 * 1024,
    sha256: "ab12",
    ...fields,
  };
}
