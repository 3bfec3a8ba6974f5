// The names document and field scripts use, made global over the reader's five objects. This file
// is loaded first, inside the reader's try block: every definition is made on the global object.
(function (global) {
  function define(target, name, getter, setter) {
    var d = { get: getter, enumerable: true, configurable: false };
    if (setter) d.set = setter;
    Object.defineProperty(target, name, d);
  }

  global.app = {
    alert: function (message) {
      // alert({cMsg: text}) as well as alert(text).
      if (message !== null && typeof message === "object" && "cMsg" in message) message = message.cMsg;
      return QorJavaScriptApp.alert(String(message));
    }
  };
  define(global.app, "language", function () { return QorJavaScriptApp.language; });
  define(global.app, "platform", function () { return QorJavaScriptApp.platform; });

  var ev = {};
  ["change", "rc", "value"].forEach(function (name) {
    define(ev, name, function () { return QorJavaScriptEvent[name]; },
           function (v) { QorJavaScriptEvent[name] = v; });
  });
  ["selStart", "selEnd", "silenceErrors", "source", "target", "targetName", "willCommit"].forEach(function (name) {
    define(ev, name, function () { return QorJavaScriptEvent[name]; });
  });
  global.event = ev;

  global.getField = function (name) { return QorJavaScriptDoc.getField(name); };
  global.getNthFieldName = function (n) { return QorJavaScriptDoc.getNthFieldName(n); };
  global.resetForm = function (fields) { QorJavaScriptDoc.resetForm(fields); };
  global.submitForm = function (url, submitAs, charset) {
    // submitForm({cURL: ..., cSubmitAs: ..., cCharset: ...}) as well as positional arguments.
    if (url !== null && typeof url === "object" && !Array.isArray(url)) {
      submitAs = url.cSubmitAs;
      charset = url.cCharset;
      url = url.cURL;
    }
    QorJavaScriptDoc.submitForm(url, submitAs, charset);
  };
  define(global, "numFields", function () { return QorJavaScriptDoc.numFields; });

  global.console = { println: function (text) { QorJavaScriptLogger.logError(String(text)); } };
})(this);
