// The main module. Step 1 happens while the imports below are evaluated, in this order:
// preferences, platform words, the statistics session id, Recent runs, the account state.
import "./styles.css";
import "../host/prefs";
import "../host/platform";
import "../host/analytics";
import "../host/recent";
import "../host/session";
import { startInterface } from "./startup";

void startInterface(document.getElementById("root"));
