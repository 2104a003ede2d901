import { hostKind } from "../support/host-bridge.js";
import { libraryCases } from "../support/library-cases.js";

libraryCases(hostKind);
