import { hostKind } from "../support/host-bridge.js";
import { storeCases } from "../support/store-cases.js";

storeCases(hostKind);
