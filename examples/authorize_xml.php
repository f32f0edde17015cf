<?php
// Authorises a card payment in the XML form: the request is a whole
// requestMessage document under the key TARV_SK_XML_DOCUMENT, and so is the
// reply. The merchant id comes from the configuration and goes in first; the
// client's own fields follow merchantReferenceCode.
require __DIR__ . '/show_reply.php';

$config = example_config($argv);
$namespace = 'urn:schemas-tarvelon-com:transaction-data-' . $config[TARV_C_TARGET_API_VERSION];
$document = <<<XML
<requestMessage xmlns="$namespace">
  <merchantReferenceCode>order-1002</merchantReferenceCode>
  <card>
    <cardNumber>5555555555554444</cardNumber>
    <cardExpirationMonth>06</cardExpirationMonth>
    <cardExpirationYear>2030</cardExpirationYear>
  </card>
  <purchaseTotals>
    <currency>EUR</currency>
    <amount>120.00</amount>
  </purchaseTotals>
  <authorizeService run="true"/>
</requestMessage>
XML;
$reply = [];
$status = tarv_run_transaction($config, [TARV_SK_XML_DOCUMENT => $document], $reply);
show_reply('Card authorisation, XML form', $status, $reply);
