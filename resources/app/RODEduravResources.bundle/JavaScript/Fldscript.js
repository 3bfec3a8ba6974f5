// The form functions that field scripts of real forms call by name: number, percent and special
// formats with their keystroke checks, the simple calculations, range checks and util.printf.
// Loaded last, after utils.js, inside the reader's try block; every name is made on the global object.
(function (global) {
  // A text of the viewer's table with each %s filled in turn.
  function message(key) {
    var text = QorJavaScriptEScriptString.get(key);
    if (text === null || text === undefined) text = key;
    for (var i = 1; i < arguments.length; i++) text = text.replace("%s", String(arguments[i]));
    return text;
  }
  function refuse(key) {
    app.alert(message.apply(null, arguments));
    event.rc = false;
  }
  // A key the field does not take is left out without a word, as a keyboard ignores it; a
  // committed value that does not suit the field is named in an alert.
  function refuseKey() {
    if (event.willCommit) refuse.apply(null, arguments);
    else event.rc = false;
  }
  function targetName() {
    var t = event.target;
    return t && t.name !== undefined ? t.name : "";
  }

  // --- Numbers ---

  // The number a text stands for ("1,5" and " 2.50 " as well as "3"), or null.
  global.AFMakeNumber = function (value) {
    if (typeof value === "number") return value;
    if (value === null || value === undefined) return null;
    var s = String(value).replace(/^\s+|\s+$/g, "");
    if (s.length === 0) return null;
    if (s.indexOf(".") < 0) s = s.replace(",", ".");
    if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(s)) return null;
    return Number(s);
  };

  // The value as it will be once the change is made.
  global.AFMergeChange = function (ev) {
    if (ev.willCommit) return ev.value;
    var value = String(ev.value);
    var start = ev.selStart >= 0 ? ev.selStart : value.length;
    var end = ev.selEnd >= 0 ? ev.selEnd : value.length;
    return value.substring(0, start) + ev.change + value.substring(end);
  };

  // sepStyle 0 "1,234.56", 1 "1234.56", 2 "1.234,56", 3 "1234,56", 4 "1'234.56".
  function separators(sepStyle) {
    switch (sepStyle) {
      case 1: return { group: "", decimal: "." };
      case 2: return { group: ".", decimal: "," };
      case 3: return { group: "", decimal: "," };
      case 4: return { group: "'", decimal: "." };
      default: return { group: ",", decimal: "." };
    }
  }
  function digits(n, nDec, sepStyle) {
    var sep = separators(sepStyle);
    var fixed = Math.abs(n).toFixed(Math.max(0, Math.min(nDec, 20)));
    var parts = fixed.split(".");
    var whole = parts[0];
    if (sep.group) whole = whole.replace(/\B(?=(\d{3})+(?!\d))/g, sep.group);
    return parts.length > 1 ? whole + sep.decimal + parts[1] : whole;
  }
  function setTextColor(red) {
    var t = event.target;
    if (t && "textColor" in t) t.textColor = red ? ["RGB", 1, 0, 0] : ["G", 0];
  }

  // negStyle 0 "-1.00", 1 red "1.00", 2 "(1.00)", 3 red "(1.00)"; the currency text before the
  // number (after a minus) or after it.
  global.AFNumber_Format = function (nDec, sepStyle, negStyle, currStyle, strCurrency, bCurrencyPrepend) {
    var n = AFMakeNumber(event.value);
    if (n === null) {
      event.value = "";
      return;
    }
    var text = digits(n, nDec, sepStyle);
    var currency = strCurrency ? String(strCurrency) : "";
    text = bCurrencyPrepend ? currency + text : text + currency;
    var negative = n < 0 && Number(Math.abs(n).toFixed(Math.max(0, nDec))) !== 0;
    if (negative) {
      if (negStyle === 2 || negStyle === 3) text = "(" + text + ")";
      else if (negStyle !== 1) text = "-" + text;
    }
    setTextColor(negative && (negStyle === 1 || negStyle === 3));
    event.value = text;
  };

  global.AFNumber_Keystroke = function (nDec, sepStyle) {
    var decimal = separators(sepStyle).decimal;
    if (event.willCommit) {
      if (String(event.value).length === 0) return;
      if (AFMakeNumber(String(event.value).split(separators(sepStyle).group || "\u0000").join("")) === null)
        refuse("IDS_INVALID_VALUE", targetName());
      return;
    }
    var allowed = decimal === "," ? /^[+-]?\d*,?\d*$/ : /^[+-]?\d*\.?\d*$/;
    if (!allowed.test(AFMergeChange(event))) event.rc = false;
  };

  global.AFPercent_Format = function (nDec, sepStyle) {
    var n = AFMakeNumber(event.value);
    if (n === null) {
      event.value = "";
      return;
    }
    var text = digits(n * 100, nDec, sepStyle) + "%";
    event.value = n < 0 && Number(Math.abs(n * 100).toFixed(Math.max(0, nDec))) !== 0 ? "-" + text : text;
  };

  global.AFPercent_Keystroke = function (nDec, sepStyle) { AFNumber_Keystroke(nDec, sepStyle); };

  // --- Special formats: 0 ZIP, 1 ZIP+4, 2 phone, 3 social security number ---

  var specialMasks = ["99999", "99999-9999", "(999) 999-9999", "999-99-9999"];

  function maskAccepts(mask, value, whole) {
    var v = 0;
    for (var m = 0; m < mask.length && v < value.length; m++) {
      var c = mask.charAt(m), ch = value.charAt(v);
      if (c === "*") return true;
      var ok = c === "9" ? /[0-9]/.test(ch)
             : c === "A" ? /[A-Za-z]/.test(ch)
             : c === "O" ? /[A-Za-z0-9]/.test(ch)
             : c === "X" ? true
             : ch === c;
      if (!ok) return false;
      v++;
    }
    if (v < value.length) return false;
    return !whole || m === mask.length || mask.charAt(m) === "*";
  }

  // Fills the mask's digit places with the value's digits; null when their count does not fit.
  function fillMask(mask, value) {
    var ds = String(value).replace(/[^0-9]/g, "");
    var places = mask.replace(/[^9]/g, "").length;
    if (ds.length !== places) return null;
    var out = "", d = 0;
    for (var m = 0; m < mask.length; m++) out += mask.charAt(m) === "9" ? ds.charAt(d++) : mask.charAt(m);
    return out;
  }

  global.AFSpecial_Format = function (psf) {
    var mask = specialMasks[psf];
    if (mask === undefined || String(event.value).length === 0) return;
    var filled = fillMask(mask, event.value);
    if (filled !== null) event.value = filled;
  };

  global.AFSpecial_Keystroke = function (psf) {
    var mask = specialMasks[psf];
    if (mask === undefined) return;
    if (event.willCommit) {
      if (String(event.value).length > 0 && fillMask(mask, event.value) === null)
        refuse("IDS_INVALID_VALUE", targetName());
      return;
    }
    var merged = AFMergeChange(event);
    var ds = merged.replace(/[^0-9]/g, "");
    if (!/^[0-9()\- .]*$/.test(merged) || ds.length > mask.replace(/[^9]/g, "").length) event.rc = false;
  };

  // Masks of 9 (a digit), A (a letter), O (a letter or digit), X (any character), * (the rest).
  global.AFSpecial_KeystrokeEx = function (mask) {
    mask = String(mask);
    var value = event.willCommit ? String(event.value) : AFMergeChange(event);
    if (event.willCommit && value.length === 0) return;
    if (!maskAccepts(mask, value, event.willCommit)) refuseKey("IDS_INVALID_VALUE", targetName());
  };

  // --- Calculations and checks ---

  // The named fields' numbers: names as an array or a comma list, a node standing for its fields.
  function numbersOf(fields) {
    var names = typeof fields === "string" ? fields.split(",") : fields || [];
    var out = [];
    for (var i = 0; i < names.length; i++) {
      var name = String(names[i]).replace(/^\s+|\s+$/g, "");
      var f = getField(name);
      if (!f) continue;
      var all = typeof f.getArray === "function" ? f.getArray() : null;
      if (!all || all.length === 0) all = [f];
      for (var k = 0; k < all.length; k++) {
        var n = AFMakeNumber(all[k].value);
        out.push(n === null ? 0 : n);
      }
    }
    return out;
  }

  global.AFSimple_Calculate = function (op, fields) {
    var ns = numbersOf(fields);
    var r = 0;
    switch (String(op)) {
      case "SUM": for (var i = 0; i < ns.length; i++) r += ns[i]; break;
      case "PRD": r = 1; for (var j = 0; j < ns.length; j++) r *= ns[j]; break;
      case "AVG": for (var k = 0; k < ns.length; k++) r += ns[k]; r = ns.length ? r / ns.length : 0; break;
      case "MIN": r = ns.length ? Math.min.apply(null, ns) : 0; break;
      case "MAX": r = ns.length ? Math.max.apply(null, ns) : 0; break;
      default: return;
    }
    event.value = String(r);
  };

  global.AFRange_Validate = function (bGreaterThan, nGreaterThan, bLessThan, nLessThan) {
    if (String(event.value).length === 0) return;
    var n = AFMakeNumber(event.value);
    if (n === null) return;
    if (bGreaterThan && bLessThan) {
      if (n < nGreaterThan || n > nLessThan) refuse("IDS_GT_AND_LT", nGreaterThan, nLessThan);
    } else if (bGreaterThan) {
      if (n < nGreaterThan) refuse("IDS_GREATER_THAN", nGreaterThan);
    } else if (bLessThan) {
      if (n > nLessThan) refuse("IDS_LESS_THAN", nLessThan);
    }
  };

  // --- util.printf: %d, %f, %s, %x with the flags ",", "+", " ", "0", "#" ---

  function pad(text, width, zero, signLen) {
    if (text.length >= width) return text;
    if (zero) return text.substring(0, signLen) + new Array(width - text.length + 1).join("0") + text.substring(signLen);
    return new Array(width - text.length + 1).join(" ") + text;
  }

  global.util = global.util || {};
  global.util.printf = function (format) {
    var args = Array.prototype.slice.call(arguments, 1);
    var next = 0;
    return String(format).replace(/%(,[0-3]|[+ 0#])*(\d+)?(?:\.(\d+))?([dfsx%])/g, function (all) {
      var conversion = /%((?:,[0-3]|[+ 0#])*)(\d+)?(?:\.(\d+))?([dfsx%])/.exec(all);
      var flags = conversion[1], width = conversion[2] ? Number(conversion[2]) : 0, prec = conversion[3], kind = conversion[4];
      if (kind === "%") return "%";
      var arg = args[next++];
      var sepStyle = 0, comma = /,([0-3])/.exec(flags);
      if (comma) sepStyle = Number(comma[1]) === 0 ? 0 : Number(comma[1]) === 1 ? 1 : Number(comma[1]);
      var plus = flags.indexOf("+") >= 0, space = flags.indexOf(" ") >= 0;
      var zero = flags.replace(/,[0-3]/g, "").indexOf("0") >= 0, alt = flags.indexOf("#") >= 0;
      if (kind === "s") return pad(String(arg), width, false, 0);
      var n = Number(arg);
      if (isNaN(n)) n = 0;
      var body;
      if (kind === "x") {
        body = Math.trunc(Math.abs(n)).toString(16);
        if (alt) body = "0x" + body;
      } else {
        var decimals = kind === "d" ? 0 : prec !== undefined ? Number(prec) : 6;
        if (kind === "d") n = Math.trunc(n);
        body = comma ? digits(n, decimals, sepStyle) : Math.abs(n).toFixed(decimals);
        if (kind === "f" && alt && decimals === 0) body += comma ? separators(sepStyle).decimal : ".";
      }
      var sign = n < 0 ? "-" : plus ? "+" : space ? " " : "";
      return pad(sign + body, width, zero, sign.length);
    });
  };
  // --- Dates and times: util.printd and util.scand over d, dd, ddd, dddd, m, mm, mmm, mmmm, yy,
  // yyyy, H, HH, h, hh, M, MM, s, ss, t, tt ---

  var dateTokens = ["dddd", "ddd", "dd", "d", "mmmm", "mmm", "mm", "m", "yyyy", "yy",
                    "HH", "H", "hh", "h", "MM", "M", "ss", "s", "tt", "t"];
  function tokenize(format) {
    var out = [];
    for (var i = 0; i < format.length;) {
      var found = null;
      for (var k = 0; k < dateTokens.length; k++)
        if (format.substr(i, dateTokens[k].length) === dateTokens[k]) { found = dateTokens[k]; break; }
      if (found) { out.push({ token: found }); i += found.length; }
      else { out.push({ text: format.charAt(i) }); i++; }
    }
    return out;
  }
  // Names from the viewer's table ("January[1] February[2] ..."); the English names where the
  // table has none.
  var englishMonths = ["January", "February", "March", "April", "May", "June", "July", "August", "September",
                       "October", "November", "December"];
  var englishDays = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
  function names(key) {
    var fallback = key === "IDS_MONTH_INFO" ? englishMonths : englishDays;
    var list = String(message(key)).split(/\s+/);
    var out = [];
    for (var i = 0; i < list.length; i++) {
      var m = /^(.*)\[(\d+)\]$/.exec(list[i]);
      if (m && Number(m[2]) >= 1 && Number(m[2]) <= fallback.length) out[Number(m[2]) - 1] = m[1];
    }
    for (var k = 0; k < fallback.length; k++) if (!out[k]) return fallback;
    return out;
  }
  function meridiem(pm) {
    var key = pm ? "IDS_PM" : "IDS_AM", text = message(key);
    return text === key || text.length === 0 ? (pm ? "pm" : "am") : text;
  }
  function two(n) { return n < 10 ? "0" + n : String(n); }

  global.util.printd = function (format, date) {
    if (!(date instanceof Date) || isNaN(date.getTime())) return "";
    var months = names("IDS_MONTH_INFO"), days = names("IDS_DAY_INFO");
    var parts = tokenize(String(format)), out = "";
    for (var i = 0; i < parts.length; i++) {
      var t = parts[i].token, h12 = date.getHours() % 12 || 12, pm = date.getHours() >= 12;
      if (!t) { out += parts[i].text; continue; }
      switch (t) {
        case "d": out += date.getDate(); break;
        case "dd": out += two(date.getDate()); break;
        case "ddd": out += String(days[date.getDay()]).substring(0, 3); break;
        case "dddd": out += days[date.getDay()]; break;
        case "m": out += date.getMonth() + 1; break;
        case "mm": out += two(date.getMonth() + 1); break;
        case "mmm": out += String(months[date.getMonth()]).substring(0, 3); break;
        case "mmmm": out += months[date.getMonth()]; break;
        case "yy": out += two(date.getFullYear() % 100); break;
        case "yyyy": out += date.getFullYear(); break;
        case "H": out += date.getHours(); break;
        case "HH": out += two(date.getHours()); break;
        case "h": out += h12; break;
        case "hh": out += two(h12); break;
        case "M": out += date.getMinutes(); break;
        case "MM": out += two(date.getMinutes()); break;
        case "s": out += date.getSeconds(); break;
        case "ss": out += two(date.getSeconds()); break;
        case "t": out += meridiem(pm).charAt(0); break;
        case "tt": out += meridiem(pm); break;
      }
    }
    return out;
  };

  // The date a text gives in a pattern, or null: a day beyond its month, a month beyond 12 or a
  // time beyond the clock gives none. Two-digit years below 50 are in this century.
  global.util.scand = function (format, text) {
    var parts = tokenize(String(format)), s = String(text), at = 0;
    var now = new Date();
    var year = now.getFullYear(), month = 0, day = 1, hour = 0, minute = 0, second = 0, pm = null;
    var months = names("IDS_MONTH_INFO");
    function number(most, exact) {
      var m = new RegExp("^\\d{" + (exact ? most : 1) + "," + most + "}").exec(s.substring(at));
      if (!m) return null;
      at += m[0].length;
      return Number(m[0]);
    }
    for (var i = 0; i < parts.length; i++) {
      var t = parts[i].token;
      if (!t) {
        if (s.charAt(at) === parts[i].text) at++;
        else if (!/\s/.test(parts[i].text)) return null;
        continue;
      }
      var v = null;
      if (t === "mmm" || t === "mmmm" || t === "ddd" || t === "dddd" || t === "t" || t === "tt") {
        var word = /^[^\s\d,.\/:-]+/.exec(s.substring(at));
        if (!word) return null;
        at += word[0].length;
        var w = word[0].toLowerCase();
        if (t === "mmm" || t === "mmmm") {
          month = -1;
          for (var k = 0; k < months.length; k++)
            if (months[k] && w.length >= 3 && months[k].toLowerCase().indexOf(w) === 0) month = k;
          if (month < 0) return null;
        } else if (t === "t" || t === "tt") {
          pm = w.charAt(0) === meridiem(true).charAt(0).toLowerCase();
        }
        continue;
      }
      if (t === "yyyy") v = number(4, true);
      else if (t === "yy") v = number(2, true);
      else v = number(2, false);
      if (v === null) return null;
      switch (t.charAt(0)) {
        case "d": day = v; break;
        case "m": month = v - 1; break;
        case "y": year = t === "yy" ? (v < 50 ? 2000 + v : 1900 + v) : v; break;
        case "H": hour = v; break;
        case "h": hour = v; break;
        case "M": minute = v; break;
        case "s": second = v; break;
      }
    }
    if (at !== s.replace(/\s+$/, "").length) return null;
    if (pm !== null) {
      if (hour < 1 || hour > 12) return null;
      hour = hour % 12 + (pm ? 12 : 0);
    }
    if (month < 0 || month > 11 || day < 1 || hour > 23 || minute > 59 || second > 59) return null;
    var date = new Date(year, month, day, hour, minute, second);
    if (date.getMonth() !== month || date.getDate() !== day) return null;
    return date;
  };

  var dateFormats = ["m/d", "m/d/yy", "mm/dd/yy", "mm/yy", "d-mmm", "d-mmm-yy", "dd-mmm-yy", "yy-mm-dd",
                     "mmm-yy", "mmmm-yy", "mmm d, yyyy", "mmmm d, yyyy", "m/d/yy h:MM tt", "m/d/yy HH:MM"];
  var timeFormats = ["HH:MM", "h:MM tt", "HH:MM:ss", "h:MM:ss tt"];

  global.AFDate_FormatEx = function (format) {
    if (String(event.value).length === 0) return;
    var date = util.scand(format, event.value);
    if (date) event.value = util.printd(format, date);
  };
  global.AFDate_KeystrokeEx = function (format) {
    if (!event.willCommit || String(event.value).length === 0) return;
    if (!util.scand(format, event.value)) refuse("IDS_INVALID_DATE", format);
  };
  global.AFDate_Format = function (index) { AFDate_FormatEx(dateFormats[index] || dateFormats[0]); };
  global.AFDate_Keystroke = function (index) { AFDate_KeystrokeEx(dateFormats[index] || dateFormats[0]); };
  global.AFTime_FormatEx = global.AFDate_FormatEx;
  global.AFTime_Format = function (index) { AFDate_FormatEx(timeFormats[index] || timeFormats[0]); };
  global.AFTime_Keystroke = function (index) { AFDate_KeystrokeEx(timeFormats[index] || timeFormats[0]); };
})(this);
